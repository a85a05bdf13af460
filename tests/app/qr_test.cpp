/*
 * Checks how a pairing is shown on a terminal: the spacing of the verification code, the QR code
 * drawn in block characters, and the text that print() still shows when the payload fits no
 * symbol.
 */
#include "app/qr.h"

#include <ranges>

#include <gmock/gmock.h>

#include "base/text.h"
#include "support/must.h"

namespace vantorell::qr {
namespace {

using support::must;

TEST(Qr, GroupSplitsAfterThreeBytesButNeverInsideACharacter) {
  // The split point counts bytes, and é has two. In "12é4" the third byte lies inside é, so no
  // space is put in; in "1é4" it ends é, so the space follows. "123" gets its space although
  // nothing comes after it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"123456", "123 456"}, {"1234567", "123 4567"}, {"123", "123 "}, {"12", "12"}, {"", ""},
      {"12é4", "12é4"},      {"1é4", "1é 4"},
  };
  for (const auto& [code, shown] : cases) EXPECT_EQ(group(code), shown);
}

TEST(Qr, SmallestSymbolIsDrawnInsideAnInkedQuietZone) {
  const auto symbol = must(Symbol::encode(std::string(42, 'a')));
  // The size includes a quiet zone of 4 modules on each side: 29 + 8 = 37. One byte more needs the
  // next symbol, 33 + 8 = 41.
  EXPECT_EQ(symbol.size(), 37);
  EXPECT_EQ(must(Symbol::encode(std::string(43, 'a'))).size(), 41);

  const auto text = base::decode_utf8(render(symbol));
  std::vector<std::u32string> lines;
  for (const auto line : std::views::split(text, U'\n'))
    lines.emplace_back(line.begin(), line.end());
  // Each line draws two rows of modules, so 37 rows take 19 lines, and the last line has only its
  // upper half inked.
  ASSERT_EQ(lines.size(), 19);
  EXPECT_THAT(lines, testing::Each(testing::SizeIs(37)));
  EXPECT_EQ(lines[1], std::u32string(37, U'█'));
  // Ink stands for light modules. After four columns of quiet zone come the top two rows of the
  // finder pattern: one all dark, one dark only at its ends.
  EXPECT_TRUE(lines[2].starts_with(U"████ ▄▄▄▄▄ █"));
  EXPECT_EQ(lines.back(), std::u32string(37, U'▀'));
}

TEST(Qr, PayloadThatFitsNoSymbolStillShowsTheOtherWayToApprove) {
  testing::internal::CaptureStderr();
  print(std::string(3000, 'a'), "https://ada.example/~/pair/7", "123456");

  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot render QR code: data too long\n"
            "Scan with the Vantorell app on your phone, or open in a browser:\n"
            "  https://ada.example/~/pair/7\n"
            "Verification code: 123 456\n"
            "Waiting for approval (expires in 5 min, Ctrl-C to cancel)…\n");
}

}  // namespace
}  // namespace vantorell::qr
