#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "base/owned.h"
#include "core/service/error.h"
#include "core/service/http_request.h"

namespace vantorell_desktop_core::http {

/// The proxies that the environment names. An empty text stands for none.
struct Proxies {
  static Proxies from_environment();

  std::string http;
  std::string https;
  std::string exempt_hosts;
};

/// One connection, opened when it is first needed, that carries one exchange after another. It
/// works only while its caller waits in it, so a slow reader slows the server down and nothing
/// piles up. For one thread at a time.
class Connection {
 public:
  /// Both arguments must outlive it.
  Connection(const Transport& transport, const Proxies& proxies)
      : transport_(transport), proxies_(proxies) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { curl_multi_remove_handle(multi_.get(), easy_.get()); }

  /// Begins an exchange and waits for the head of the reply.
  Result<void> send(const Request& request, std::stop_token stop);

  std::uint16_t status() const;
  std::optional<std::string_view> header(const char* name) const;

  /// The next piece of the body; empty at its end.
  Result<std::string_view> next_chunk(std::stop_token stop);

  /// Ends the exchange. If much of it was still to come, that closes the connection.
  void finish();

  /// Between exchanges: whether both sides have kept the connection open.
  bool is_open() const;

 private:
  struct Exchange {
    std::string origin;
    base::Owned<curl_slist, curl_slist_free_all> headers;
    base::Owned<curl_slist, curl_slist_free_all> route;
    int times_sent = 0;
    bool head_complete = false;
    std::string received;
    bool paused = false;
    std::optional<CURLcode> outcome;
    std::array<char, CURL_ERROR_SIZE> details{};
  };

  void set(CURLoption option, auto value) { curl_easy_setopt(easy_.get(), option, value); }
  void set_transport(const Url& url);
  void set_tls();
  void set_callbacks();
  Result<void> set_request(const Request& request);

  /// Keeps the exchange going until `ready` holds or it has ended.
  Result<void> run_until(bool (*ready)(const Exchange&), std::stop_token stop);
  void advance();
  curl_off_t bytes_uploaded() const;
  std::unexpected<ClientError> failure(std::string_view reason) const;
  std::string_view cause() const;

  const Transport& transport_;
  const Proxies& proxies_;
  Exchange exchange_;
  std::string chunk_;
  curl_socket_t idle_socket_ = CURL_SOCKET_BAD;
  base::Owned<CURLM, curl_multi_cleanup> multi_{curl_multi_init()};
  base::Owned<CURL, curl_easy_cleanup> easy_{curl_easy_init()};
};

}  // namespace vantorell_desktop_core::http
