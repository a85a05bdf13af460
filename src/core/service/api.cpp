/*
 * Checks the address of the service and turns calls into authorised HTTP exchanges. Both factories
 * go through `make`, so the scheme check applies to either. `req` adds path and bearer to a copy
 * of the checked host, and `send` passes on a successful reply or turns a refusal into a
 * `ClientError`.
 */
#include "core/service/api.h"

#include <algorithm>

#include "base/text.h"

namespace vantorell_desktop_core::api {
namespace {

/// Whether the character could end the host of an address, or has no place in one.
bool breaks_host(char32_t character) {
  return base::is_white_space(character) || base::is_control(character) ||
         std::u32string_view(U"/\\@:?#%[]").contains(character);
}

}  // namespace

std::optional<std::string_view> Parent::folder_id() const {
  if (const auto* folder = std::get_if<Id>(&place)) return folder->id;
  return std::nullopt;
}

// A folder and the identity's own root both give none, so telling them apart takes `folder_id` as
// well. The view points into this `Parent`.
std::optional<std::string_view> Parent::channel() const {
  if (const auto* root = std::get_if<Root>(&place)) return root->channel;
  return std::nullopt;
}

Result<ApiClient> ApiClient::make(std::string_view host, std::optional<std::string> bearer,
                                  const http::Transport& transport) {
  auto url = http::Url::parse(http::with_scheme(host));
  if (!url) return decode_error("invalid host {}: {}", host, url.error());
  if (url->scheme() != "https" && !(url->scheme() == "http" && url->is_loopback())) {
    return decode_error("https required (http only for loopback)");
  }
  auto http = TRY(http::Client::make(transport));
  return ApiClient(*std::move(url), std::move(bearer), std::move(http));
}

Result<ApiClient> ApiClient::for_id_tag(std::string_view id_tag, std::optional<std::string> bearer,
                                        const http::Transport& transport) {
  // `any_of` is false for an empty tag, hence the separate test. Without the check,
  // "example.com/x" would become host "ax-q.example.com" with a path of its own.
  if (id_tag.empty() || std::ranges::any_of(base::decode_utf8(id_tag), breaks_host)) {
    return decode_error("invalid id tag {}", base::quote(id_tag));
  }
  return make(fmt::format("ax-q.{}", id_tag), std::move(bearer), transport);
}

ApiClient ApiClient::with_bearer(std::optional<std::string> bearer) const {
  return {host_, std::move(bearer), http_};
}

std::string ApiClient::debug() const {
  return fmt::format("ApiClient {{ host: {}, bearer: {}, .. }}", base::quote(host_.text()),
                     bearer_ ? kRedacted : "none");
}

Result<http::Request> ApiClient::req(http::Method method,
                                     std::initializer_list<std::string_view> segments) const {
  http::Request request{.method = method, .url = host_};
  if (const auto appended = request.url.append_path(segments); !appended) {
    return decode_error("{}", appended.error());
  }
  if (bearer_) request.header("authorization", "Bearer " + *bearer_);
  return request;
}

Result<http::Response> ApiClient::send(const http::Request& request, std::stop_token stop) const {
  auto response = TRY(http_.send(request, stop));
  const auto status = response.status();
  if (status >= 200 && status <= 299) return response;

  // The body of a refusal carries the code that `from_status` looks for. If reading fails without
  // a stop, the status alone still makes the error.
  const auto body = response.read_all(stop);
  // Without its code, a refusal could be taken for another kind of failure.
  if (!body && stop.stop_requested()) return base::stopped();
  return std::unexpected(ClientError::from_status(status, body.value_or("")));
}

}  // namespace vantorell_desktop_core::api
