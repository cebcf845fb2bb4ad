// The evaluation on a small collection: which buffers it learns from, what
// it scores, how it sums up, and when it refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Orvolib.h"
#include "collection.h"
#include "evaluation.h"

namespace {

using Xyz = std::array<int16_t, 3>;

// One buffer of samples: a steady motion that wanders a little with `seed`,
// and a wide swing on y when `swing`.
std::vector<Xyz> buffer_of(int seed, bool swing) {
  std::vector<Xyz> s;
  for (int j = 0; j < DATA_INPUT_USER; ++j) {
    const int w = (j * 37 + seed * 11) % 41 - 20;
    const int x = 100 + w + seed % 3;
    const int y = -50 + (w * 3) / 2 + (seed * 7) % 5 + (swing && j % 40 == 3 ? 90 : 0);
    const int z = 256 + j % 9 - 4 + seed % 2;
    s.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
  }
  return s;
}

struct Planned {
  std::string group;
  std::string label;
  bool normal;
  std::uint64_t run = 0;
  int seed = 0;
};

// Adds each planned buffer's samples, and returns the buffers' samples.
std::vector<std::vector<Xyz>> fill(eval::Collection& c, const std::vector<Planned>& plan) {
  std::vector<std::vector<Xyz>> all;
  std::uint64_t line = 2;
  for (const Planned& p : plan) {
    const std::vector<std::string_view> group = {p.group};
    std::string run_value = "r";
    run_value += std::to_string(p.run);
    const eval::SampleKey key{group, p.label, p.normal, p.run, run_value};
    all.push_back(buffer_of(p.seed, !p.normal));
    for (const Xyz& s : all.back()) c.add(s, line++, key);
  }
  c.end_source();
  return all;
}

std::array<float, DATA_INPUT_USER * AXIS_NUMBER> floats(const std::vector<Xyz>& samples) {
  std::array<float, DATA_INPUT_USER * AXIS_NUMBER> b{};
  for (std::size_t j = 0; j < samples.size(); ++j)
    for (std::size_t a = 0; a < 3; ++a) b[j * 3 + a] = static_cast<float>(samples[j][a]);
  return b;
}

TEST(Evaluation, LearnsFromTheFirstNormalBuffersAndScoresEveryOther) {
  // Two other buffers, eleven normal ones, two other ones more.
  std::vector<Planned> plan;
  for (int i = 0; i < 2; ++i) plan.push_back({"g", "bad", false, 0, 100 + i});
  for (int i = 0; i < 11; ++i) plan.push_back({"g", "ok", true, 0, i});
  for (int i = 0; i < 2; ++i) plan.push_back({"g", "bad", false, 0, 200 + i});
  eval::Collection c(1, false);
  c.begin_source("rec.csv");
  const auto samples = fill(c, plan);
  const eval::Evaluation e = eval::evaluate(c, eval::Settings{});
  ASSERT_FALSE(e.error);
  ASSERT_EQ(e.groups.size(), 1u);
  const eval::GroupResult& g = e.groups[0];
  ASSERT_TRUE(g.scored);
  EXPECT_EQ(g.normal_buffers, 11u);

  // The library itself, called as the firmware would: learn the first ten
  // normal buffers, then detect the rest in the order of the input.
  orvo_anomalydetection_init();
  for (std::size_t i = 2; i < 12; ++i) {
    auto b = floats(samples[i]);
    orvo_anomalydetection_learn(b.data());
  }
  std::vector<std::uint8_t> ok, bad;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE("buffer " + std::to_string(i));
    const bool learnt = i >= 2 && i < 12;
    EXPECT_EQ(g.buffers[i].learnt, learnt);
    if (learnt) {
      EXPECT_EQ(g.buffers[i].result.status,
                i == 11 ? ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE : ORVO_NOT_ENOUGH_CALL_TO_LEARNING);
      continue;
    }
    auto b = floats(samples[i]);
    std::uint8_t similarity = 0;
    ASSERT_EQ(orvo_anomalydetection_detect(b.data(), &similarity), ORVO_OK);
    EXPECT_EQ(g.buffers[i].result.similarity, similarity);
    EXPECT_TRUE(g.buffers[i].result.explained);
    (plan[i].normal ? ok : bad).push_back(similarity);
  }
  ASSERT_EQ(ok.size(), 1u);
  ASSERT_EQ(bad.size(), 4u);

  // The normal label first, then the other.
  ASSERT_EQ(g.labels.size(), 2u);
  const eval::Group& group = c.groups()[0];
  EXPECT_EQ(group.labels[g.labels[0].label], "ok");
  EXPECT_EQ(g.labels[0].role, eval::Role::normal);
  EXPECT_FALSE(g.labels[0].auc);
  EXPECT_EQ(g.labels[0].summary->count, 1u);
  EXPECT_EQ(group.labels[g.labels[1].label], "bad");
  EXPECT_EQ(g.labels[1].role, eval::Role::other);
  ASSERT_TRUE(g.labels[1].summary);
  EXPECT_EQ(g.labels[1].summary->count, 4u);
  EXPECT_DOUBLE_EQ(*g.labels[1].auc, eval::area_under_roc(ok, bad));
  EXPECT_DOUBLE_EQ(g.labels[1].summary->mean, eval::summarize(bad, 50).mean);
  EXPECT_LT(g.labels[1].summary->mean, g.labels[0].summary->mean) << "the swing is not caught";
}

TEST(Evaluation, GroupsLearnOnTheirOwnAndAShortGroupIsNotScored) {
  std::vector<Planned> plan;
  for (int i = 0; i < 11; ++i) plan.push_back({"fast", "ok", true, 0, i});
  for (int i = 0; i < 9; ++i) plan.push_back({"slow", "ok", true, 0, 50 + i});
  plan.push_back({"fast", "bad", false, 0, 300});
  eval::Collection c(1, false);
  c.begin_source("rec.csv");
  fill(c, plan);
  const eval::Evaluation e = eval::evaluate(c, eval::Settings{});
  ASSERT_FALSE(e.error);
  ASSERT_EQ(e.groups.size(), 2u);
  EXPECT_EQ(c.groups()[0].values[0], "fast");
  EXPECT_TRUE(e.groups[0].scored);
  EXPECT_EQ(e.groups[0].buffers.size(), 12u);
  EXPECT_EQ(c.groups()[1].values[0], "slow");
  EXPECT_FALSE(e.groups[1].scored);
  EXPECT_EQ(e.groups[1].normal_buffers, 9u);
  EXPECT_EQ(e.scored_groups(), 1u);
}

TEST(Evaluation, LearningFromTwoRunsIsRefusedUnlessAllowed) {
  std::vector<Planned> plan;
  for (int i = 0; i < 6; ++i) plan.push_back({"g", "ok", true, 0, i});
  for (int i = 0; i < 6; ++i) plan.push_back({"g", "ok", true, 1, 10 + i});
  eval::Collection c(1, true);
  c.begin_source("rec.csv");
  fill(c, plan);
  const eval::Evaluation refused = eval::evaluate(c, eval::Settings{});
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->group, 0u);
  EXPECT_EQ(refused.error->message,
            "learning from 10 buffers would take them from more than one run: run r0 (from rec.csv:2) and run r1 "
            "(from rec.csv:1538); learn from fewer buffers, or give --learn-across-runs to learn across runs");

  eval::Settings across;
  across.learn_across_runs = true;
  const eval::Evaluation allowed = eval::evaluate(c, across);
  ASSERT_FALSE(allowed.error);
  EXPECT_TRUE(allowed.groups[0].scored);
}

TEST(Collection, ABufferNeverSpansAChangeOfLabel) {
  eval::Collection c(0, false);
  c.begin_source("rec.csv");
  const std::vector<std::string_view> no_group;
  const auto samples = buffer_of(1, false);
  for (int i = 0; i < 300; ++i) c.add(samples[i % 256], 2 + i, {no_group, "a", true, 0, ""});
  for (int i = 0; i < 256; ++i) c.add(samples[i], 302 + i, {no_group, "b", false, 0, ""});
  c.end_source();
  ASSERT_EQ(c.groups().size(), 1u);
  const eval::Group& g = c.groups()[0];
  ASSERT_EQ(g.buffers.size(), 2u);
  EXPECT_EQ(g.labels, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g.buffers[0].first_line, 2u);
  EXPECT_EQ(g.buffers[1].first_line, 302u);
  EXPECT_EQ(g.buffers[1].label, 1u);
  EXPECT_FALSE(g.buffers[1].normal);
  EXPECT_EQ(c.dropped().stretches, 1u);
  EXPECT_EQ(c.dropped().samples, 44u);
  EXPECT_EQ(c.dropped().first, "44 samples (lines 258 to 301) of rec.csv");
}

}  // namespace
