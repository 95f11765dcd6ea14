// The inflection stack: where points are stored, what is uploaded, and the
// redo limit, observed through the real GL uploads.
#include "fixture.h"

namespace {

// Every coordinate is a sum of powers of two, so a double holds it exactly and the tests can
// compare with == and no tolerance.
const dvec2 A(0.25, 0.5), B(-1.5, 0.125), C(0.75, -0.375), D(-0.0625, 1.0);

class stack : public gl_test {};

TEST_F(stack, push_fills_from_the_top_and_uploads_newest_first) {
  add_point(A);
  add_point(B);
  add_point(C);
  EXPECT_EQ(S.count, 3);
  // Push number k, from 0, lands in slot 511 - k, so the live points are the slots from 512 -
  // count up to 511, newest at the lowest.
  EXPECT_EQ(S.inflection[511], A);
  EXPECT_EQ(S.inflection[510], B);
  EXPECT_EQ(S.inflection[509], C);
  std::vector<upload> expected;
  // Each push sends the whole list again, so three pushes leave three lists in the record, of one,
  // two and three points.
  for (auto list : {std::vector<dvec2>{A}, {B, A}, {C, B, A}})
    for (auto &u : inflection_uploads(list)) expected.push_back(u);
  EXPECT_EQ(uploads(), expected);
  // What the GL holds, read back.
  EXPECT_EQ(uniform_int("count"), 3);
  EXPECT_EQ(uniform_doubles("inflection[0]", 2), (std::vector<double>{C.x, C.y}));
  EXPECT_EQ(uniform_doubles("inflection[2]", 2), (std::vector<double>{A.x, A.y}));
}

TEST_F(stack, undo_then_push_overwrites_and_redo_brings_back_the_stale_slot) {
  add_point(A);
  add_point(B);
  add_point(C);
  undo_add_point();
  undo_add_point();
  uploads().clear();
  // Two undos left count at 1, so D takes slot 510 over B, while C stays untouched in 509 for the
  // redo below.
  add_point(D);
  EXPECT_EQ(S.count, 2);
  // A push below the old peak does not lower the redo limit.
  EXPECT_EQ(S.max_count, 3);
  EXPECT_EQ(uploads(), inflection_uploads({D, A}));
  uploads().clear();
  redo_add_point();
  EXPECT_EQ(uploads(), inflection_uploads({C, D, A}));
  uploads().clear();
  redo_add_point();  // at the limit
  EXPECT_TRUE(uploads().empty());
}

TEST_F(stack, reset_then_redo_returns_points_oldest_first) {
  add_point(A);
  add_point(B);
  add_point(C);
  uploads().clear();
  // Only count goes back to 0: the slots and max_count survive, which is what lets the redos below
  // bring A back first.
  reset_inflections();
  EXPECT_EQ(uploads(), inflection_uploads({}));
  for (auto list : {std::vector<dvec2>{A}, {B, A}, {C, B, A}}) {
    uploads().clear();
    redo_add_point();
    EXPECT_EQ(uploads(), inflection_uploads(list));
  }
  EXPECT_EQ(S.max_count, 3);
}

TEST_F(stack, the_512th_push_works_and_the_513th_is_ignored) {
  // Point i goes to slot 511 - i, which leaves only slot 0 free for D.
  for (int i = 0; i < 511; ++i) add_point(dvec2(i, -i));
  uploads().clear();
  add_point(D);
  EXPECT_EQ(S.count, 512);
  // Fatal on failure, since the lines below index the second upload.
  ASSERT_EQ(uploads().size(), 2u);
  EXPECT_EQ(uploads()[1].values.size(), 1024u);
  EXPECT_EQ(uploads()[1].values[0], D.x);   // newest first
  EXPECT_EQ(uploads()[1].values[1022], 0.0);  // oldest: point 0
  EXPECT_EQ(S.inflection[0], D);
  EXPECT_EQ(uniform_doubles("inflection[511]", 2), (std::vector<double>{0.0, 0.0}));
  // Index 1 is the newest but one, point 510.
  EXPECT_EQ(uniform_doubles("inflection[1]", 2), (std::vector<double>{510.0, -510.0}));
  uploads().clear();
  add_point(A);
  EXPECT_EQ(S.count, 512);
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(S.inflection[0], D);
}

TEST_F(stack, undo_at_zero_does_nothing) {
  undo_add_point();
  EXPECT_EQ(S.count, 0);
  EXPECT_TRUE(uploads().empty());
}

TEST_F(stack, update_with_count_out_of_range_uploads_nothing) {
  for (int count : {-1, 513}) {
    S.count = count;
    update_inflections();
    EXPECT_TRUE(uploads().empty()) << count;
    // A rejected count must not raise the redo limit either.
    EXPECT_EQ(S.max_count, 0) << count;
  }
}

TEST_F(stack, snapshot_is_oldest_first_and_load_restores_it) {
  add_point(A);
  add_point(B);
  add_point(C);
  std::vector<point2> snap = snapshot();
  EXPECT_EQ(snap, (std::vector<point2>{A, B, C}));
  reset_inflections();
  uploads().clear();
  // The list is read oldest first, as snapshot() gives it, so A ends up newest.
  load_inflections({D, A});
  EXPECT_EQ(S.count, 2);
  EXPECT_EQ(newest_point(), A);
  EXPECT_EQ(uploads(), inflection_uploads({A, D}));
  // Still the peak of the three pushes: loading two points does not lower it.
  EXPECT_EQ(S.max_count, 3);
  EXPECT_TRUE(snapshot().size() == 2 && snapshot()[0] == D);
  reset_inflections();
  EXPECT_TRUE(snapshot().empty());
}

}  // namespace
