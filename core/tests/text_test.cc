#include "graph/text.h"

#include <gtest/gtest.h>

#include <string>

#include "graph/unicode_tables.h"
#include "support/graph_fixture.h"

namespace vantle {
namespace {

using namespace fixture;

// The display form joins node, in/out and port name with dots and leaves dots and quotes inside
// names as they are. An edge is shown as its two ends around " -> ", even when the directions are
// reversed.
TEST(DisplayForm, PortRefAndEdge) {
  EXPECT_EQ(display(out_ref("a.x")), "a.out.x");
  EXPECT_EQ(display(in_ref(".x")), ".in.x");
  EXPECT_EQ(display(PortRef{"a\"b", PortType::Input, "p.q"}), "a\"b.in.p.q");  // Nothing escaped.
  EXPECT_EQ(display(edge("a.x", "b.y")), "a.out.x -> b.in.y");
  EXPECT_EQ(display(Edge{in_ref("a.x"), out_ref("b.y")}), "a.in.x -> b.out.y");
}

// Texts inside records go through quoted, so an embedded quote gains a backslash and an empty name
// shows as "".
TEST(DebugForm, PortRefAndEdgeUseRecordsWithQuotedTexts) {
  EXPECT_EQ(debug(PortType::Input), std::string("Input"));
  EXPECT_EQ(debug(out_ref("a.x")),
            "PortRef { node_name: \"a\", port_type: Output, port_name: \"x\" }");
  EXPECT_EQ(debug(PortRef{"a\"b", PortType::Input, ""}),
            "PortRef { node_name: \"a\\\"b\", port_type: Input, port_name: \"\" }");
  EXPECT_EQ(debug(edge("a.x", "b.y")),
            "Edge { source: PortRef { node_name: \"a\", port_type: Output, port_name: \"x\" }, "
            "target: PortRef { node_name: \"b\", port_type: Input, port_name: \"y\" } }");
}

// Numbers print in full decimal, up to the largest uint64_t.
TEST(DebugForm, MaxSalvosAndPortState) {
  EXPECT_EQ(debug(MaxSalvos::infinite()), "Infinite");
  EXPECT_EQ(debug(MaxSalvos::finite(1)), "Finite(1)");
  EXPECT_EQ(debug(MaxSalvos::finite(18446744073709551615ULL)), "Finite(18446744073709551615)");
  EXPECT_EQ(debug(PortState::empty()), "Empty");
  EXPECT_EQ(debug(PortState::full()), "Full");
  EXPECT_EQ(debug(PortState::non_empty()), "NonEmpty");
  EXPECT_EQ(debug(PortState::non_full()), "NonFull");
  EXPECT_EQ(debug(PortState::equals(3)), "Equals(3)");
  EXPECT_EQ(debug(PortState::less_than(3)), "LessThan(3)");
  EXPECT_EQ(debug(PortState::greater_than(3)), "GreaterThan(3)");
  EXPECT_EQ(debug(PortState::equals_or_less_than(3)), "EqualsOrLessThan(3)");
  EXPECT_EQ(debug(PortState::equals_or_greater_than(0)), "EqualsOrGreaterThan(0)");
}

// The input is a std::string, so the ShortEscapes row can carry an embedded NUL by giving an
// explicit length.
struct QuotedCase {
  const char* name;
  std::string input;
  std::string expected;
};

class QuotedForm : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedForm, Escapes) { EXPECT_EQ(quoted(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedForm,
    ::testing::Values(
        QuotedCase{"Empty", "", "\"\""},
        QuotedCase{"PlainSpaceAndSingleQuote", "it's a b", "\"it's a b\""},
        QuotedCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        QuotedCase{"ShortEscapes", std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
        QuotedCase{"OtherControls", "\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
        QuotedCase{"C1Control", "\xc2\x85", "\"\\u{85}\""},               // U+0085 Cc
        QuotedCase{"NoBreakSpace", "a\xc2\xa0", "\"a\\u{a0}\""},          // U+00A0 Zs
        QuotedCase{"IdeographicSpace", "\xe3\x80\x80", "\"\\u{3000}\""},  // U+3000 Zs
        QuotedCase{"SoftHyphen", "\xc2\xad", "\"\\u{ad}\""},              // U+00AD Cf
        QuotedCase{"ZeroWidthSpace", "a\xe2\x80\x8b", "\"a\\u{200b}\""},  // U+200B Cf
        QuotedCase{"LineAndParagraphSeparators", "\xe2\x80\xa8\xe2\x80\xa9",
                   "\"\\u{2028}\\u{2029}\""},                       // Zl, Zp
        QuotedCase{"PrivateUse", "\xee\x80\x80", "\"\\u{e000}\""},  // U+E000 Co
        QuotedCase{"Unassigned", "\xcd\xb8\xf4\x8f\xbf\xbf", "\"\\u{378}\\u{10ffff}\""},  // Cn
        QuotedCase{"CombiningMark", "e\xcc\x81", "\"e\\u{301}\""},                        // U+0301
        QuotedCase{"VariationSelector", "\xef\xb8\x8f", "\"\\u{fe0f}\""},                 // Mn
        QuotedCase{"LettersUnchanged", "\xc3\xa9\xe4\xb8\xad", "\"\xc3\xa9\xe4\xb8\xad\""},
        QuotedCase{"AstralEmojiUnchanged", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        QuotedCase{"ReplacementCharUnchanged", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        // Bytes that are not UTF-8 cannot come from Python; each is replaced, never read past.
        QuotedCase{"LoneContinuationByte", "a\x80z", "\"a\\u{fffd}z\""},
        QuotedCase{"TruncatedSequence", "\xe2\x80", "\"\\u{fffd}\\u{fffd}\""},
        QuotedCase{"Overlong", "\xc0\xaf", "\"\\u{fffd}\\u{fffd}\""},
        QuotedCase{"EncodedSurrogate", "\xed\xa0\x80", "\"\\u{fffd}\\u{fffd}\\u{fffd}\""},
        QuotedCase{"BeyondUnicode", "\xf4\x90\x80\x80",
                   "\"\\u{fffd}\\u{fffd}\\u{fffd}\\u{fffd}\""}),
    [](const ::testing::TestParamInfo<QuotedCase>& info) { return info.param.name; });

// Each item is quoted, and items are joined with ", " inside brackets. An empty list gives "[]".
TEST(QuotedList, JoinsQuotedTexts) {
  EXPECT_EQ(quoted_list({}), "[]");
  EXPECT_EQ(quoted_list({"a"}), "[\"a\"]");
  EXPECT_EQ(quoted_list({"a", "b\"", ""}), "[\"a\", \"b\\\"\", \"\"]");
}

// Each range must satisfy first <= last, and there must be a gap of at least one code point before
// the next range. Touching or overlapping ranges fail, so a code point lies in at most one range.
// The spot checks cover the lowest and highest code points, a surrogate, and two printable
// characters that must stay unescaped.
TEST(UnicodeTables, RangesAreSortedDisjointAndCoverEdges) {
  ASSERT_GT(kEscapedCodePointsSize, 0u);
  for (size_t i = 0; i < kEscapedCodePointsSize; ++i) {
    EXPECT_LE(kEscapedCodePoints[i].first, kEscapedCodePoints[i].last) << i;
    if (i > 0) {
      EXPECT_LT(kEscapedCodePoints[i - 1].last + 1, kEscapedCodePoints[i].first) << i;
    }
  }
  EXPECT_TRUE(needs_unicode_escape(0));
  EXPECT_FALSE(needs_unicode_escape(U' '));
  EXPECT_FALSE(needs_unicode_escape(U'!'));
  EXPECT_TRUE(needs_unicode_escape(0x10ffff));
  EXPECT_TRUE(needs_unicode_escape(0xd800));  // Cs
}

// A lead byte whose sequence breaks off before its length: the lead byte alone is replaced, and
// what follows it is read afresh.
TEST(QuotedText, ABrokenOffSequenceReplacesItsLeadByteOnly) {
  // A three-byte lead followed by ASCII gives one replacement, then "AB". In the second case, the
  // lead and the stray byte after it are each replaced, and the valid two-byte letter that follows
  // comes through unchanged.
  EXPECT_EQ(quoted("\xe2"
                   "AB"),
            "\"\\u{fffd}AB\"");
  EXPECT_EQ(quoted("\xf0\x9f"
                   "\xc3\xa9"),
            "\"\\u{fffd}\\u{fffd}\xc3\xa9\"");
}

}  // namespace
}  // namespace vantle
