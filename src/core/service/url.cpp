/*
 * Takes an address apart with libcurl, brings its parts to one normal form and adds encoded path
 * segments and query pairs to it. `Url::parse` converts the host to ASCII before checking it for
 * forbidden characters, and the other methods rely on that form. Paths and queries have different
 * sets of plain characters but share one byte encoder. Each part is stored ready for use, so the
 * whole text is a plain concatenation.
 */
#include "core/service/url.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ranges>

#include <curl/curl.h>
#include <unicode/uidna.h>

#include "base/owned.h"
#include "base/text.h"

namespace vantorell_desktop_core::http {
namespace {

using base::IoError;

// The punctuation that needs no escape.
constexpr std::string_view kPlainInSegment = "!$&'()*+,-.:;=@[]^_|~";
constexpr std::string_view kPlainInForm = "*-._";

// In bytes. A longer result makes ICU report a buffer overflow, which ends as an invalid name.
constexpr std::size_t kLongestHost = 255;

/// What the URL standard refuses in a domain, besides the controls: each would end the host, or
/// mean something else in an address.
constexpr std::string_view kForbiddenInDomain = " #%/:<>?@[\\]^|";

// Works on single bytes, so a character outside ASCII becomes several escapes: "é" in UTF-8 gives
// "%C3%A9". '%' is in neither plain set, so text that looks escaped is escaped again and comes
// back unchanged when decoded.
void append_encoded(std::string& out, char byte, std::string_view plain) {
  if (base::is_ascii_alphanumeric(byte) || plain.contains(byte)) {
    out += byte;
  } else {
    // The cast keeps bytes from 0x80 up from being negative where `char` is signed.
    out += fmt::format("%{:02X}", static_cast<unsigned char>(byte));
  }
}

std::string form_encoded(std::string_view text) {
  std::string encoded;
  for (const char byte : text) {
    // A real '+' is not plain in a form and becomes "%2B", so the two stay apart: "a b+c" gives
    // "a+b%2Bc".
    if (byte == ' ') {
      encoded += '+';
    } else {
      append_encoded(encoded, byte, kPlainInForm);
    }
  }
  return encoded;
}

std::optional<std::string> part_of(CURLU* url, CURLUPart which) {
  char* part = nullptr;
  if (curl_url_get(url, which, &part, CURLU_NO_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
  // libcurl allocates the text. It is freed after the return value has copied it.
  const base::Owned<char, curl_free> owner(part);
  return part;
}

/// libcurl would keep the letter case, and read other scripts in whatever the locale is.
base::Result<std::string> ascii_host(std::string_view host) {
  // IPv6 addresses in brackets take this way too.
  if (base::is_ascii(host)) return base::to_ascii_lower(host);
  UErrorCode status = U_ZERO_ERROR;
  const icu::LocalUIDNAPointer idna(uidna_openUTS46(
      UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status));
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  std::array<char, kLongestHost> ascii{};
  const auto length =
      uidna_nameToASCII_UTF8(idna.getAlias(), host.data(), static_cast<std::int32_t>(host.size()),
                             ascii.data(), ascii.size(), &info, &status);
  // A failed open shows here as well, since ICU calls return at once when `status` already holds a
  // failure. Faults in the name itself, such as a label that is too long, are reported in
  // `info.errors` and leave `status` alone.
  if (U_FAILURE(status) || info.errors != 0) {
    return base::io_error(IoError::Kind::InvalidInput, "invalid international domain name");
  }
  return std::string(ascii.data(), length);
}

/// The parser lets some of them through. An IPv6 address in brackets has passed its stricter rules.
base::Result<void> check_domain(std::string_view host) {
  if (host.starts_with('[')) return {};
  const auto forbidden = std::ranges::find_if(host, [](char byte) {
    return base::is_control(static_cast<unsigned char>(byte)) || kForbiddenInDomain.contains(byte);
  });
  if (forbidden == host.end()) return {};
  return base::io_error(IoError::Kind::InvalidInput, "the host holds {}",
                        base::quote(std::string_view(forbidden, forbidden + 1)));
}

/// The parser has already turned the short and the hexadecimal forms into four decimal bytes.
bool is_ipv4(std::string_view host) {
  // The digit test rules out signs and the parse rules out values above 255.
  const auto is_byte = [](const auto& part) {
    const std::string_view digits(part.begin(), part.end());
    return base::all_digits(digits) && base::parse_decimal<std::uint8_t>(digits).has_value();
  };
  return std::ranges::count(host, '.') == 3 &&
         std::ranges::all_of(std::views::split(host, '.'), is_byte);
}

}  // namespace

base::Result<Url> Url::parse(const std::string& text) {
  const base::Owned<CURLU, curl_url_cleanup> parsed(curl_url());
  // Any scheme is accepted, so a caller that needs a certain one must check `scheme()`. A text
  // without a scheme is an error; `with_scheme` can add one first.
  const auto code =
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) {
    return base::io_error(IoError::Kind::InvalidInput, "{}", curl_url_strerror(code));
  }
  Url url;
  url.scheme_ = base::to_ascii_lower(part_of(parsed.get(), CURLUPART_SCHEME).value_or(""));
  url.host_ = TRY(ascii_host(part_of(parsed.get(), CURLUPART_HOST).value_or("")));
  // Has to follow the conversion, which can itself produce a forbidden character: a full-width
  // slash becomes '/'.
  TRY(check_domain(url.host_));
  url.port_ = part_of(parsed.get(), CURLUPART_PORT);
  url.path_ = part_of(parsed.get(), CURLUPART_PATH).value_or("/");
  return url;
}

bool Url::is_loopback() const {
  // The prefix alone is not enough, as "127.example.com" is an ordinary name.
  return host_ == "localhost" || host_ == "[::1]" || (host_.starts_with("127.") && is_ipv4(host_));
}

std::string Url::origin() const { return scheme_ + "://" + host_ + (port_ ? ':' + *port_ : ""); }

base::Result<void> Url::append_path(std::initializer_list<std::string_view> segments) {
  // An empty id would turn ".../files/{id}" into the collection.
  const auto names_another_path = [](std::string_view segment) {
    // Encoding would not help against the dots, since '.' is plain in a segment.
    return segment.empty() || segment == "." || segment == "..";
  };
  if (const auto refused = std::ranges::find_if(segments, names_another_path);
      refused != segments.end()) {
    return base::io_error(IoError::Kind::InvalidInput, "invalid path segment {}",
                          base::quote(*refused));
  }
  // Avoids a double slash: "/" with the segments "files" and "a b" becomes "/files/a%20b".
  if (path_.ends_with('/')) path_.pop_back();
  for (const auto segment : segments) {
    path_ += '/';
    for (const char byte : segment) append_encoded(path_, byte, kPlainInSegment);
  }
  return {};
}

void Url::append_query(std::string_view name, std::string_view value) {
  // The '?' is stored with the query, so an empty query adds nothing to the text. A name given
  // twice appears twice.
  query_ += query_.empty() ? '?' : '&';
  query_ += form_encoded(name) + '=' + form_encoded(value);
}

std::string with_scheme(std::string_view host) {
  return fmt::format("{}{}", host.contains("://") ? "" : "https://", host);
}

}  // namespace vantorell_desktop_core::http
