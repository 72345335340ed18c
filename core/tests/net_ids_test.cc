// Ids, timestamps and packet locations.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <unordered_set>

#include "net/event.h"
#include "net/location.h"
#include "net/ulid.h"
#include "support/net_fixture.h"

namespace vantle {
namespace {

using fixture::edge;

// Builds the id from a 128-bit value whose high 64 bits are shifted into place above the low 64
// bits, then checks that its 26-character text parses back to the same id in upper and in lower
// case.
TEST(UlidText, RoundTripsAndReadsEitherCase) {
  Ulid id = Ulid::from_u128((Uint128{0x0123456789ABCDEFULL} << 64) | 0xFEDCBA9876543210ULL);
  std::string text = id.to_string();
  ASSERT_EQ(text.size(), 26u);
  EXPECT_EQ(text, "014D2PF2DBSQQZXQ5TK1V58CGG");
  EXPECT_EQ(Ulid::parse(text).value(), id);
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(Ulid::parse(lower).value(), id);

  EXPECT_EQ(Ulid().to_string(), std::string(26, '0'));
  EXPECT_EQ(Ulid::parse(std::string(26, '0')).value(), Ulid());
  // At 5 bits per character, 26 characters hold 130 bits, so the first character may carry only
  // the top 2 bits; that is why the all-ones id starts with '7', and why '8' or 'Z' in front gives
  // TooLarge below.
  Ulid max = Ulid::from_u128(~Uint128{0});
  EXPECT_EQ(max.to_string(), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  EXPECT_EQ(Ulid::parse("7zzzzzzzzzzzzzzzzzzzzzzzzz").value(), max);
}

TEST(UlidText, RefusesMalformedTexts) {
  struct Case {
    std::string text;
    UlidParseError error;
  };
  const std::string ok(26, '0');
  const Case cases[] = {
      {"", UlidParseError::InvalidLength},
      {std::string(25, '0'), UlidParseError::InvalidLength},
      {std::string(27, '0'), UlidParseError::InvalidLength},
      // One non-ASCII character makes 26 characters longer than 26 bytes.
      {std::string(25, '0') + "\xc3\xa9", UlidParseError::InvalidLength},
      // The length is tested before the characters.
      {"I", UlidParseError::InvalidLength},
      {"I" + ok.substr(1), UlidParseError::InvalidCharacter},
      {ok.substr(1) + "l", UlidParseError::InvalidCharacter},
      {ok.substr(1) + "O", UlidParseError::InvalidCharacter},
      {ok.substr(1) + "u", UlidParseError::InvalidCharacter},
      {ok.substr(1) + "-", UlidParseError::InvalidCharacter},
      {ok.substr(1) + std::string(1, '\0'), UlidParseError::InvalidCharacter},
      // More than 128 bits: refused instead of keeping the low bits.
      {"8" + ok.substr(1), UlidParseError::TooLarge},
      {"Z" + ok.substr(1), UlidParseError::TooLarge},
      // A bad character is reported before the size.
      {"Z" + ok.substr(2) + "U", UlidParseError::InvalidCharacter},
  };
  // Every case must fail, and with exactly the listed error; streaming the text names the failing
  // case.
  for (const Case& c : cases) {
    auto parsed = Ulid::parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  EXPECT_STREQ(ulid_parse_error_reason(UlidParseError::InvalidLength), "invalid length");
  EXPECT_STREQ(ulid_parse_error_reason(UlidParseError::InvalidCharacter), "invalid character");
}

TEST(UlidText, DebugFormIsDecimal) {
  // The debug form prints the full 128-bit value in decimal, so Ulid(0, 5) reads 5 and the
  // all-ones id prints 2^128 - 1.
  EXPECT_EQ(Ulid(0, 5).debug_string(), "Ulid(5)");
  EXPECT_EQ(Ulid().debug_string(), "Ulid(0)");
  EXPECT_EQ(Ulid::from_u128(~Uint128{0}).debug_string(),
            "Ulid(340282366920938463463374607431768211455)");
}

// Takes clock readings before and after generating, so the timestamp of a fresh id must fall
// inside that window (with one millisecond of slack at the top).
TEST(UlidGenerate, CarriesTheClockAndFreshRandomBits) {
  Timestamp before = current_timestamp();
  std::unordered_set<Ulid> seen;
  // insert().second is false for a repeat, so all 2000 ids must be distinct.
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(Ulid::generate()).second);
  Timestamp after = current_timestamp();
  Ulid id = Ulid::generate();
  EXPECT_GE(static_cast<Timestamp>(id.timestamp_ms()), before);
  EXPECT_LE(static_cast<Timestamp>(id.timestamp_ms()), after + 1);

  // from_parts takes a millisecond timestamp, 16 bits that are stored in the low 16 bits of
  // high(), and the 64 bits of low().
  Ulid parts = Ulid::from_parts(1234, 0xABCD, 42);
  EXPECT_EQ(parts.timestamp_ms(), 1234u);
  EXPECT_EQ(parts.high() & 0xFFFF, 0xABCDu);
  EXPECT_EQ(parts.low(), 42u);
  // Only 48 bits of timestamp are kept: 2^48 | 7 reads back as 7, because the bit above them is
  // dropped.
  EXPECT_EQ(Ulid::from_parts(uint64_t{1} << 48 | 7, 0, 0).timestamp_ms(), 7u);
}

// The bits announced for the next id are those it gets, across refills of the random buffer.
TEST(UlidGenerate, AnnouncesTheLowBitsOfTheNextId) {
  // Peeking twice must give the same bits, and only generate() consumes them; 5000 rounds make the
  // buffer refill many times.
  for (int i = 0; i < 5000; ++i) {
    const uint64_t low = Ulid::next_random_low();
    EXPECT_EQ(Ulid::next_random_low(), low);
    ASSERT_EQ(Ulid::generate().low(), low) << i;
  }
}

TEST(UlidGenerate, ForkedChildDoesNotRepeatTheParentsBits) {
  Ulid::generate();  // fill this thread's buffer before forking
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Parent and child each generate after the fork; the child sends its two words through the pipe
  // so the parent can compare them.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Ulid child = Ulid::generate();
    uint64_t words[2] = {child.high(), child.low()};
    ssize_t written = write(fds[1], words, sizeof words);
    // _exit ends the child without running atexit handlers or flushing stdio buffers inherited
    // from the parent, so the child does not repeat the parent's test teardown or output.
    _exit(written == sizeof words ? 0 : 1);
  }
  Ulid parent = Ulid::generate();
  uint64_t words[2] = {0, 0};
  ASSERT_EQ(read(fds[0], words, sizeof words), static_cast<ssize_t>(sizeof words));
  int status = 0;
  // Reaps the child before both pipe ends are closed.
  waitpid(pid, &status, 0);
  close(fds[0]);
  close(fds[1]);
  // Compare the 80 random bits only: the timestamps may well be equal.
  EXPECT_FALSE((words[0] & 0xFFFF) == (parent.high() & 0xFFFF) && words[1] == parent.low());
}

TEST(Timestamps, RoundTowardMinusInfinity) {
  // -1 s + 0.5 s is -0.5 s, so -500 ms; partial milliseconds are dropped toward minus infinity, as
  // the next cases show.
  EXPECT_EQ(timestamp_from(-1, 500000000), -500);  // 1969-12-31 23:59:59.500
  EXPECT_EQ(timestamp_from(1, 999999999), 1999);
  EXPECT_EQ(timestamp_from(0, 0), 0);
  // -1 s + 999999 ns is -999.000001 ms, which floors to -1000 rather than truncating to -999.
  EXPECT_EQ(timestamp_from(-1, 999999), -1000);  // -999.000001 ms
  // Only checks that the current clock reads beyond a fixed lower bound in milliseconds.
  EXPECT_GT(current_timestamp(), Timestamp{1600000000000});
}

TEST(Timestamps, TheFastPathAndTheWidePathAgreeAndTheRangeEndsHold) {
  struct Case {
    int64_t seconds, nanoseconds;
    Timestamp expected;
  };
  const int64_t edge = int64_t{1} << 45;  // where the 64-bit path ends
  const Case cases[] = {
      {edge - 1, 999999999, (edge - 1) * 1000 + 999},
      {edge, 0, edge * 1000},
      {-edge, 0, -edge * 1000},
      {-edge - 1, 999999999, (-edge - 1) * 1000 + 999},
      {0, -1, -1},                                       // nanoseconds before the second
      {0, 3000000000, 3000},                             // more than a second of them
      {kTimestampMax / 1000, 999999999, kTimestampMax},  // past the end of the range
      {INT64_MAX, 999999999, kTimestampMax},
      {INT64_MIN, 0, kTimestampMin},
      {INT64_MIN, INT64_MIN, kTimestampMin},
  };
  // Each reading must give the same result through both the 64-bit and the 128-bit conversion,
  // including negative or oversized nanosecond counts and saturation at kTimestampMin and
  // kTimestampMax.
  for (const Case& c : cases) {
    EXPECT_EQ(timestamp_of_reading(c.seconds, c.nanoseconds), c.expected)
        << c.seconds << " s " << c.nanoseconds << " ns";
    EXPECT_EQ(timestamp_from(c.seconds, c.nanoseconds), c.expected)
        << c.seconds << " s " << c.nanoseconds << " ns (128-bit)";
  }
}

TEST(PacketLocationTest, EqualityAndHashFollowAllFields) {
  const Ulid e(0, 5);
  const PacketLocation a[] = {
      PacketLocation::node(e),
      PacketLocation::node(Ulid(0, 6)),
      PacketLocation::input_port("b", "in"),
      PacketLocation::input_port("b", "in2"),
      PacketLocation::output_port(e, "in"),
      PacketLocation::edge(edge("a.out", "b.in")),
      PacketLocation::edge(edge("a.out", "b.in2")),
      PacketLocation::outside_net(),
  };
  // The eight locations differ pairwise by kind or by one field, so equality may hold only on the
  // diagonal.
  for (size_t i = 0; i < std::size(a); ++i) {
    for (size_t j = 0; j < std::size(a); ++j) EXPECT_EQ(a[i] == a[j], i == j) << i << " " << j;
  }
  // Separately built equal locations are equal and hash alike.
  PacketLocation x = PacketLocation::edge(edge("a.out", "b.in"));
  EXPECT_EQ(x, a[5]);
  EXPECT_EQ(x.hash(), a[5].hash());
  // A default-constructed location is OutsideNet.
  EXPECT_EQ(PacketLocation(), PacketLocation::outside_net());
}

// Every kind keeps its kind and fields through copies, moves and assignments from every other
// kind; the empty names and the default edge are the values that share the kind's storage with
// its tag.
TEST(PacketLocationTest, EveryKindSurvivesCopiesMovesAndReassignment) {
  // A nonzero high word makes a difference between epoch ids show in both halves.
  const Ulid e(7, 5);
  const PacketLocation cases[] = {
      PacketLocation::node(e),
      PacketLocation::node(Ulid()),
      PacketLocation::input_port("b", "in"),
      PacketLocation::input_port("", ""),
      PacketLocation::output_port(e, "out"),
      PacketLocation::output_port(e, ""),
      PacketLocation::output_port(Ulid(), ""),
      PacketLocation::edge(edge("a.out", "b.in")),
      PacketLocation::edge(SharedEdge()),
      PacketLocation::outside_net(),
  };
  // Parallel to cases: kinds[i] is the expected kind of cases[i].
  const LocationKind kinds[] = {LocationKind::Node,       LocationKind::Node,
                                LocationKind::InputPort,  LocationKind::InputPort,
                                LocationKind::OutputPort, LocationKind::OutputPort,
                                LocationKind::OutputPort, LocationKind::Edge,
                                LocationKind::Edge,       LocationKind::OutsideNet};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const PacketLocation& x = cases[i];
    EXPECT_EQ(x.kind(), kinds[i]) << x.debug_string();
    PacketLocation copy = x;
    EXPECT_EQ(copy, x);
    PacketLocation moved = std::move(copy);
    EXPECT_EQ(moved, x);
    EXPECT_EQ(moved.kind(), kinds[i]);
    // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from location is OutsideNet
    EXPECT_EQ(copy, PacketLocation());
    // Assigns each case over a location of every kind, first by copy and then by move from a
    // temporary, so each pair of kinds is crossed both ways.
    for (const PacketLocation& y : cases) {
      PacketLocation target = y;
      target = x;
      EXPECT_EQ(target, x) << y.debug_string() << " = " << x.debug_string();
      PacketLocation other = y;
      other = PacketLocation(x);
      EXPECT_EQ(other.kind(), kinds[i]);
      EXPECT_EQ(other.debug_string(), x.debug_string());
    }
  }
  // An output port with an empty name keeps its epoch id.
  EXPECT_EQ(cases[5].get_if<PacketLocation::OutputPort>()->epoch_id, e);
  // A default SharedEdge reads back as a default Edge.
  EXPECT_EQ(cases[8].get_if<PacketLocation::Edge>()->edge.get(), Edge{});
  // get_if for a kind other than the stored one gives nullptr.
  EXPECT_EQ(cases[2].get_if<PacketLocation::OutputPort>(), nullptr);
}

// A location shares its names and edge with its copies, and outlives the location it was
// copied from.
TEST(PacketLocationTest, CopiesShareTheirTextsAndOutliveTheOriginal) {
  auto original = std::make_unique<PacketLocation>(PacketLocation::input_port("node", "port"));
  const PacketLocation copy = *original;
  // Equal c_str() pointers show that the copy shares the original's text storage rather than
  // holding its own.
  EXPECT_EQ(copy.get_if<PacketLocation::InputPort>()->port_name.c_str(),
            original->get_if<PacketLocation::InputPort>()->port_name.c_str());
  // After the original is freed, the copy must still compare equal, so the shared texts live as
  // long as any location that holds them.
  original.reset();
  EXPECT_EQ(copy, PacketLocation::input_port("node", "port"));
}

TEST(PacketLocationTest, DebugForms) {
  const Ulid e(0, 5);
  EXPECT_EQ(PacketLocation::node(e).debug_string(), "Node(Ulid(5))");
  EXPECT_EQ(PacketLocation::input_port("b", "in").debug_string(), "InputPort(\"b\", \"in\")");
  EXPECT_EQ(PacketLocation::output_port(e, "out").debug_string(), "OutputPort(Ulid(5), \"out\")");
  EXPECT_EQ(PacketLocation::edge(edge("a.out", "b.in")).debug_string(),
            "Edge(Edge { source: PortRef { node_name: \"a\", port_type: Output, port_name: "
            "\"out\" }, target: PortRef { node_name: \"b\", port_type: Input, port_name: \"in\" "
            "} })");
  EXPECT_EQ(PacketLocation::outside_net().debug_string(), "OutsideNet");
  // Quotes and tabs inside names are escaped in the debug form.
  EXPECT_EQ(PacketLocation::input_port("q\"uote", "tab\t").debug_string(),
            "InputPort(\"q\\\"uote\", \"tab\\t\")");
}

}  // namespace
}  // namespace vantle
