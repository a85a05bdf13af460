/*
 * Makes a `ClientError` from a failed reply and puts errors into words. `from_status` reads the
 * service's code and message from the body first, then picks the variant by status. `text`,
 * `debug` and `source` only look at the stored cause, and the visitors in the first two name each
 * variant, so a new one does not compile until both handle it.
 */
#include "core/service/error.h"

#include "base/json_reader.h"
#include "base/overloaded.h"
#include "base/text.h"

namespace vantorell_desktop_core::error {
namespace {

namespace json = base::json;

struct ErrorDetails {
  std::string code;
  std::string message;
};

// The envelope around the details, as in {"error": {"code": "...", "message": "..."}}.
struct ErrorBody {
  ErrorDetails error;
};

json::Status read(const json::Value& value, ErrorDetails& details) {
  TRY(json::expect(value, json::Value::Kind::Object, "struct ErrorDetails"));
  return json::read_record(
      value, "struct ErrorDetails",
      {json::optional("code", details.code), json::optional("message", details.message)});
}

json::Status read(const json::Value& value, ErrorBody& body) {
  return json::read_record(value, "struct ErrorBody", {json::required("error", body.error)});
}

// The code alone is not enough, so the service's wording matters: with another phrase the reply
// ends up as a plain `Http` error.
bool says_too_large(const ErrorDetails& details) {
  return details.code == "E-CORE-INVALID" && details.message.contains("exceeds maximum file size");
}

}  // namespace

ClientError ClientError::from_status(std::uint16_t status, std::string_view body) {
  // The last `.error` is the field of `ErrorBody`, not the error of the decoding. If the body is
  // an HTML page, say, the empty `ErrorBody` steps in, and a 502 becomes `Http` with status 502
  // and two empty strings.
  const auto details = json::decode<ErrorBody>(body).value_or(ErrorBody{}).error;
  // Has to come before the switch, where a 400 would fall to `Http`. A 413 means `QuotaExceeded`
  // here, not `TooLarge`.
  if (status == 400 && says_too_large(details)) return TooLarge{};
  switch (status) {
    case 401: return Unauthorized{};
    case 403: return Forbidden{details.code};
    case 404: return NotFound{};
    case 412: return PreconditionFailed{};
    case 413: return QuotaExceeded{};
    default: return Http{status, details.code, details.message};
  }
}

// Status 500, code E1 and message boom give "HTTP 500 E1: boom".
std::string ClientError::text() const {
  return std::visit<std::string>(
      base::Overloaded{
          [](const Http& e) { return fmt::format("HTTP {} {}: {}", e.status, e.code, e.message); },
          [](PreconditionFailed) { return "precondition failed"; },
          [](Unauthorized) { return "unauthorized"; },
          [](const Forbidden& e) { return fmt::format("forbidden ({})", e.code); },
          [](TooLarge) { return "too large"; },
          [](QuotaExceeded) { return "quota exceeded"; },
          [](NotFound) { return "not found"; },
          [](const Io& e) { return "I/O: " + e.text(); },
          [](const Decode& e) { return "decode: " + e.reason; },
          [](const Network& e) { return "network: " + e.reason; },
      },
      cause_);
}

std::string ClientError::debug() const {
  using base::quote;
  return std::visit<std::string>(
      base::Overloaded{
          [](const Http& e) {
            return fmt::format("Http {{ status: {}, code: {}, message: {} }}", e.status,
                               quote(e.code), quote(e.message));
          },
          [](PreconditionFailed) { return "PreconditionFailed"; },
          [](Unauthorized) { return "Unauthorized"; },
          [](const Forbidden& e) { return fmt::format("Forbidden {{ code: {} }}", quote(e.code)); },
          [](TooLarge) { return "TooLarge"; },
          [](QuotaExceeded) { return "QuotaExceeded"; },
          [](NotFound) { return "NotFound"; },
          [](const Io& e) { return fmt::format("Io({})", quote(e.text())); },
          [](const Decode& e) { return fmt::format("Decode({})", quote(e.reason)); },
          [](const Network& e) { return fmt::format("Network({})", quote(e.reason)); },
      },
      cause_);
}

// A `Decode` error has a reason too, but gives none here; `text` includes it.
std::optional<std::string> ClientError::source() const {
  if (const auto* io = as<Io>()) return io->text();
  if (const auto* network = as<Network>()) return network->reason;
  return std::nullopt;
}

}  // namespace vantorell_desktop_core::error
