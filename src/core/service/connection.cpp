/*
 * Drives libcurl through one HTTP exchange at a time, on the caller's thread. `send` sets the easy
 * handle up afresh, attaches it to the multi handle and waits for the head; `next_chunk` then
 * hands out the body, and `finish` detaches the handle, which has to happen before the next
 * `send`. Waiting is done in `run_until`, which calls `advance` to let libcurl work. The callbacks
 * run inside `advance` and leave their findings in `exchange_`, where a set `outcome` means that
 * the transfer has ended.
 */
#include "core/service/connection.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/clock.h"
#include "base/product.h"
#include "base/text.h"
#include "base/units.h"
#include "core/service/roots.h"
#include "platform/process.h"

namespace vantorell_desktop_core::http {
namespace {

using List = base::Owned<curl_slist, curl_slist_free_all>;

// Half of `kLargestChunk`, so a full buffer fits when `on_body` holds nothing yet.
constexpr long kBufferSize = 128 * base::kKiB;
/// Left alone, libcurl reads on for as long as a fast server keeps up.
constexpr std::size_t kLargestChunk = 256 * base::kKiB;

/// The first that is set of the variable and its lower-case form.
std::optional<std::string> proxy_variable(const char* name) {
  for (const auto& spelling : {std::string(name), base::to_ascii_lower(name)}) {
    auto value = platform::environment_variable(spelling.c_str());
    // A variable that is set but empty counts as unset, so an empty HTTP_PROXY still falls back to
    // ALL_PROXY.
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

const char* name_of(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  std::unreachable();
}

bool is_header_value(std::string_view text) {
  // Line breaks are refused because they would let a value start a header of its own. The byte is
  // taken as unsigned, or those from 0x80 up could compare as negative and be refused too.
  return std::ranges::none_of(
      text, [](unsigned char byte) { return (byte < ' ' && byte != '\t') || byte == 0x7F; });
}

void append(List& list, const std::string& line) {
  // libcurl copies the line and returns the head of the list, a new one if the list was empty.
  // Ownership is therefore given up for the call and taken back from its result.
  list.reset(curl_slist_append(list.release(), line.c_str()));
}

}  // namespace

Proxies Proxies::from_environment() {
  const auto all = proxy_variable("ALL_PROXY").value_or("");
  return {.http = proxy_variable("HTTP_PROXY").value_or(all),
          .https = proxy_variable("HTTPS_PROXY").value_or(all),
          .exempt_hosts = proxy_variable("NO_PROXY").value_or("")};
}

Result<void> Connection::send(const Request& request, std::stop_token stop) {
  exchange_ = {.origin = request.url.origin()};
  if (!multi_ || !easy_) return failure("out of resources");
  // Clears the options of the last exchange, among them pointers into its lists and body, but
  // keeps live connections for reuse.
  curl_easy_reset(easy_.get());
  set_transport(request.url);
  set_tls();
  set_callbacks();
  TRY(set_request(request));
  curl_multi_add_handle(multi_.get(), easy_.get());

  TRY(run_until([](const Exchange& exchange) { return exchange.head_complete; }, stop));
  // `run_until` succeeded without a head, so the transfer has ended and `outcome` is set, as
  // `cause` requires.
  if (!exchange_.head_complete) return failure(cause());
  return {};
}

void Connection::set_transport(const Url& url) {
  set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
  set(CURLOPT_USERAGENT,
      fmt::format("{}-desktop/{}", base::kProductName, base::kProductVersion).c_str());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transport_.connect_timeout.count()));
  set(CURLOPT_BUFFERSIZE, kBufferSize);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_QUICK_EXIT, 1L);  // Or a stop would wait for a name lookup to end.
  set(CURLOPT_PROXY, (url.scheme() == "https" ? proxies_.https : proxies_.http).c_str());
  set(CURLOPT_NOPROXY, proxies_.exempt_hosts.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (transport_.connect_to) append(exchange_.route, "::" + *transport_.connect_to);
  set(CURLOPT_CONNECT_TO, exchange_.route.get());
}

// With its own certificate paths cleared, libcurl brings no roots, and `trust_roots` supplies them
// for each new TLS context. If that fails, the handshake fails. The callback keeps `this`, one
// reason why a `Connection` cannot be copied.
void Connection::set_tls() {
  const curl_ssl_ctx_callback on_context = [](CURL*, void* context, void* self) {
    const auto& extra_roots = static_cast<Connection*>(self)->transport_.extra_roots;
    return trust_roots(static_cast<ssl_ctx_st*>(context), extra_roots) ? CURLE_OK
                                                                       : CURLE_SSL_CACERT_BADFILE;
  };
  set(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
  for (const auto option :
       {CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH}) {
    set(option, nullptr);
  }
  set(CURLOPT_SSL_CTX_FUNCTION, on_context);
  set(CURLOPT_SSL_CTX_DATA, this);
}

void Connection::set_callbacks() {
  // When a reused connection breaks, libcurl sends the request again, though the server may have
  // acted on it. That is for our callers to decide.
  const curl_prereq_callback before_sending = [](void* self, char*, char*, int, int) {
    // The count starts at 0 with each `send`. A second attempt raises it to 2 and is aborted,
    // which `cause` reports as a connection closed before the reply.
    const bool first = ++static_cast<Connection*>(self)->exchange_.times_sent == 1;
    return first ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
  };
  const curl_write_callback on_head_line = [](char* line, std::size_t, std::size_t size,
                                              void* self) {
    auto& connection = *static_cast<Connection*>(self);
    // An empty line also ends each interim reply.
    if (base::trim({line, size}).empty() && connection.status() >= 200) {
      connection.exchange_.head_complete = true;
    }
    // Any other count than the full size would make libcurl end the transfer.
    return size;
  };
  const curl_write_callback on_body = [](char* bytes, std::size_t, std::size_t size, void* self) {
    auto& exchange = static_cast<Connection*>(self)->exchange_;
    // With 200 KiB held, another 100 KiB would exceed the 256 KiB limit, so the transfer pauses.
    // Nothing is appended then, because libcurl keeps a refused piece and delivers it again once
    // `advance` resumes.
    exchange.paused = exchange.received.size() + size > kLargestChunk;
    if (exchange.paused) return std::size_t{CURL_WRITEFUNC_PAUSE};
    exchange.received.append(bytes, size);
    return size;
  };
  set(CURLOPT_PREREQFUNCTION, before_sending);
  set(CURLOPT_HEADERFUNCTION, on_head_line);
  set(CURLOPT_WRITEFUNCTION, on_body);
  for (const auto option : {CURLOPT_PREREQDATA, CURLOPT_HEADERDATA, CURLOPT_WRITEDATA}) {
    set(option, this);
  }
  set(CURLOPT_ERRORBUFFER, exchange_.details.data());
}

// libcurl copies the URL and method but not the header list or the body. The list therefore lives
// in `exchange_`, and the request's body must stay in place until it has been sent.
Result<void> Connection::set_request(const Request& request) {
  // To libcurl, "name:" drops a header that it would add, and "name;" is one with an empty value.
  for (const auto& [name, value] : request.headers) {
    if (!is_header_value(value)) return failure(fmt::format("invalid value for header {}", name));
    append(exchange_.headers, value.empty() ? name + ';' : fmt::format("{}: {}", name, value));
  }
  // Stops libcurl from adding a form content type to a body; a content type from the request
  // itself is still sent. The next line likewise prevents "Expect: 100-continue", which could
  // delay a large upload.
  append(exchange_.headers, "content-type:");
  append(exchange_.headers, "expect:");

  set(CURLOPT_URL, request.url.text().c_str());
  set(CURLOPT_CUSTOMREQUEST, name_of(request.method));
  set(CURLOPT_HTTPHEADER, exchange_.headers.get());
  if (request.method != Method::Get && request.method != Method::Delete) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
  }
  return {};
}

std::uint16_t Connection::status() const {
  long code = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
  return static_cast<std::uint16_t>(code);
}

// Takes the first header of that name in the final reply, not in an interim one or a trailer. The
// view points into memory of the easy handle, so copy it before the next `send`.
std::optional<std::string_view> Connection::header(const char* name) const {
  curl_header* found = nullptr;
  if (curl_easy_header(easy_.get(), name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK) {
    return std::nullopt;
  }
  return found->value;
}

Result<std::string_view> Connection::next_chunk(std::stop_token stop) {
  TRY(run_until([](const Exchange& exchange) { return !exchange.received.empty(); }, stop));
  // Bytes that came before a failure are handed out first; the call after that finds nothing left
  // and reports the failure.
  if (exchange_.received.empty() && exchange_.outcome != CURLE_OK) return failure(cause());
  chunk_.clear();
  // The swap reuses both buffers. The returned view holds only until the next call.
  chunk_.swap(exchange_.received);
  return chunk_;
}

void Connection::finish() {
  // A short body that nobody wanted has usually arrived by now, and taking it saves the connection.
  if (exchange_.head_complete && !exchange_.outcome) advance();
  idle_socket_ = CURL_SOCKET_BAD;
  // Only a transfer that ended well leaves a connection to reuse. Detaching an unfinished one
  // makes libcurl close it.
  if (exchange_.outcome == CURLE_OK) {
    curl_easy_getinfo(easy_.get(), CURLINFO_ACTIVESOCKET, &idle_socket_);
  }
  curl_multi_remove_handle(multi_.get(), easy_.get());
}

bool Connection::is_open() const {
  if (idle_socket_ == CURL_SOCKET_BAD) return false;
  // All that a server says unasked is goodbye. Under TLS, libcurl takes that for a sign of life.
  curl_waitfd socket{.fd = idle_socket_, .events = CURL_WAIT_POLLIN};
  // A timeout of 0 makes this a glance, not a wait. Any event on the idle socket, data or hang-up,
  // counts as closed.
  return curl_multi_wait(multi_.get(), &socket, 1, 0, nullptr) == CURLM_OK && socket.revents == 0;
}

Result<void> Connection::run_until(bool (*ready)(const Exchange&), std::stop_token stop) {
  const base::Clock& clock = base::Clock::system();
  // `curl_multi_wakeup` may be called from another thread, so a stop request ends the poll below
  // at once.
  const std::stop_callback wake(stop, [this] { curl_multi_wakeup(multi_.get()); });
  auto waiting_since = clock.now();
  while (!stop.stop_requested()) {
    const auto uploaded = bytes_uploaded();
    if (!exchange_.outcome && !ready(exchange_)) advance();
    if (exchange_.outcome || ready(exchange_)) return {};

    // A server that is still taking our content is not keeping us waiting.
    if (bytes_uploaded() > uploaded) waiting_since = clock.now();
    // Rounded up, or a remaining 0.4 ms would become 0 and time out early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        waiting_since + transport_.read_timeout - clock.now());
    if (left.count() <= 0) return failure("timed out");
    curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(left.count()), nullptr);
  }
  return base::stopped();
}

void Connection::advance() {
  // The flag is cleared before resuming, since `curl_easy_pause` may call `on_body` at once, which
  // may set it again.
  if (std::exchange(exchange_.paused, false)) curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
  int count = 0;
  if (curl_multi_perform(multi_.get(), &count) != CURLM_OK) {
    // Stands for any failure of the multi handle, so that `run_until` ends instead of polling on.
    exchange_.outcome = CURLE_OUT_OF_MEMORY;
  } else if (const CURLMsg* done = curl_multi_info_read(multi_.get(), &count)) {
    exchange_.outcome = done->data.result;
  }
}

curl_off_t Connection::bytes_uploaded() const {
  curl_off_t count = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &count);
  return count;
}

std::unexpected<ClientError> Connection::failure(std::string_view reason) const {
  return std::unexpected<ClientError>(
      ClientError::Network{fmt::format("{}: {}", exchange_.origin, reason)});
}

// Call it only once `outcome` is set. `CURLE_OK` gets here when a transfer ended without a final
// head.
std::string_view Connection::cause() const {
  switch (*exchange_.outcome) {
    case CURLE_OK:
    case CURLE_GOT_NOTHING:
    case CURLE_ABORTED_BY_CALLBACK: return "connection closed before the reply";
    // The details of other failures may quote the address of a proxy, password included.
    case CURLE_PEER_FAILED_VERIFICATION: return exchange_.details.data();
    default: return curl_easy_strerror(*exchange_.outcome);
  }
}

}  // namespace vantorell_desktop_core::http
