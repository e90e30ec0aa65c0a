/*
 * Checks the timer's ticks, lag, frame rate, enabling and activation handling against a fake host
 * and a fake clock. The tests call the host's idle slot and activation handler by hand, and the
 * clock returns the fixture's now. Advancing now between idle steps decides whether a tick fires
 * and with what lag. The last test passes no host, so the timer runs from the application's own
 * idle processing, and checks that its handler comes and goes with enabling, activation and
 * destruction.
 */
#include "dx/dxtimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/controls.h"

namespace {

// The program as the timer sees it: an activation flag, the idle slot and the activation handlers.
struct FakeHost : TDXTimerHost {
  bool IsActive = true;
  TIdleHandler Idle;
  std::function<void(bool)> OnActivation;
  bool Active() const override { return IsActive; }
  void SetIdleHandler(TIdleHandler H) override { Idle = std::move(H); }
  void AddActivationHandler(void*, std::function<void(bool)> H) override { OnActivation = std::move(H); }
  void RemoveActivationHandler(void*) override { OnActivation = nullptr; }
  void SetActive(bool A) {
    IsActive = A;
    if (OnActivation) OnActivation(A);
  }
  // One idle turn of the event loop; returns whether the handler asked for more.
  bool Step() {
    // done starts true, so Step reports false when no idle handler is installed or the handler
    // leaves done set.
    bool done = true;
    if (Idle) Idle(done);
    return !done;
  }
};

struct TimerFixture : ::testing::Test {
  FakeHost host;
  uint32_t now = 5000;
  std::vector<int> lags;
  TDXTimer* Make(int Interval) {
    // The clock captures this, so every read returns the fixture's current now; the caller owns
    // the returned timer.
    auto* t = new TDXTimer(nullptr, &host, [this] { return now; });
    t->SetInterval(Interval);
    t->OnTimer = [this](TObject*, int Lag) { lags.push_back(Lag); };
    return t;
  }
};

}  // namespace

TEST_F(TimerFixture, FiresFromIdleStepsAtTheIntervalWithTheLag) {
  std::unique_ptr<TDXTimer> t(Make(40));
  ASSERT_TRUE(t->Installed());
  struct Step {
    uint32_t Advance;
    std::vector<int> Lags;  // all lags so far
  } steps[] = {
      {0, {}},        {39, {}},           {1, {1}},          // 40 ms after the start
      {40, {1, 1}},   {20, {1, 1}},       {100, {1, 1, 3}},  // 120 ms late: three intervals
      {0, {1, 1, 3}}, {79, {1, 1, 3, 1}},
  };
  // Advances add up from 5000. At 5040 the first tick fires with lag 1; at 5200 the clock is 120
  // ms past the 5080 tick, which gives lag 3; at 5279 it is 79 ms past, which gives lag 1.
  for (const Step& s : steps) {
    now += s.Advance;
    EXPECT_TRUE(host.Step()) << "idle steps keep coming while the timer runs";
    EXPECT_EQ(lags, s.Lags) << "after +" << s.Advance;
  }
}

TEST_F(TimerFixture, FrameRateIsCountedOverEachSecond) {
  std::unique_ptr<TDXTimer> t(Make(40));
  for (int i = 0; i < 25; ++i) {
    now += 40;
    host.Step();
  }
  // Twenty-five steps of 40 ms cover exactly 1000 ms, so the count for that second is 25.
  EXPECT_EQ(t->FrameRate(), 25);
  EXPECT_EQ(lags.size(), 25u);
}

TEST_F(TimerFixture, IntervalZeroFiresEveryStepWithElapsedMilliseconds) {
  std::unique_ptr<TDXTimer> t(Make(0));
  // The first step fires with lag 1 although the clock has not moved; the next fires with the 7 ms
  // since then.
  host.Step();
  now += 7;
  host.Step();
  EXPECT_EQ(lags, (std::vector<int>{1, 7}));
}

TEST_F(TimerFixture, DisablingStopsAndDeactivationPausesWithoutABurstOfLag) {
  std::unique_ptr<TDXTimer> t(Make(40));
  int activated = 0, deactivated = 0;
  t->OnActivate = [&](TObject*) { ++activated; };
  t->OnDeactivate = [&](TObject*) { ++deactivated; };
  // The host passes deactivation to the handler the timer registered, and the idle slot is
  // emptied.
  host.SetActive(false);
  EXPECT_EQ(deactivated, 1);
  EXPECT_FALSE(host.Idle) << "an inactive program runs no frames";
  // Ten seconds pass while inactive, yet the next tick reports lag 1, as checked below.
  now += 10000;
  host.SetActive(true);
  EXPECT_EQ(activated, 1);
  ASSERT_TRUE(host.Idle);
  now += 40;
  host.Step();
  EXPECT_EQ(lags, std::vector<int>{1}) << "the lag restarts with the activation";

  t->SetActiveOnly(false);
  host.SetActive(false);
  EXPECT_TRUE(host.Idle) << "not active-only: keeps running";

  // With the idle slot empty, Step calls nothing, so the 400 ms that follow fire no tick.
  t->SetEnabled(false);
  EXPECT_FALSE(t->Installed());
  EXPECT_FALSE(host.Idle);
  now += 400;
  host.Step();
  EXPECT_EQ(lags.size(), 1u);
  t->SetEnabled(true);
  now += 40;
  host.Step();
  EXPECT_EQ(lags, (std::vector<int>{1, 1}));
}

TEST_F(TimerFixture, ActiveOnlyTimerMadeWhileInactiveWaitsForActivation) {
  // Setting the flag directly skips OnActivation, so the timer is made against an already inactive
  // host.
  host.IsActive = false;
  std::unique_ptr<TDXTimer> t(Make(40));
  EXPECT_TRUE(t->Installed());
  EXPECT_FALSE(host.Idle);
  host.SetActive(true);
  EXPECT_TRUE(host.Idle);
  t.reset();
  EXPECT_FALSE(host.Idle) << "a freed timer leaves no handler behind";
}

// The default host: the application's own idle processing runs the timer inside Run().
TEST(DXTimerApplicationTest, RunsFromTheApplicationsIdleProcessing) {
  // The global Application is swapped and restored at the end, so other tests keep theirs.
  TApplication* saved = Application;
  Application = new TApplication(nullptr);
  Application->Initialize();
  TForm* main = nullptr;
  Application->CreateForm(main);
  {
    uint32_t now = 0;
    // Each clock read adds 20 ms, so the number of reads per step decides the lag; each of the ten
    // ticks must see lag 1.
    TDXTimer t(nullptr, nullptr, [&now] { return now += 20; });  // each look at the clock: 20 ms later
    t.SetInterval(40);
    t.SetActiveOnly(false);
    t.SetEnabled(false);
    EXPECT_FALSE(Application->OnIdle);
    t.SetEnabled(true);
    ASSERT_TRUE(Application->OnIdle);
    std::vector<int> lags;
    t.OnTimer = [&](TObject*, int Lag) {
      lags.push_back(Lag);
      if (lags.size() == 10) Application->Terminate();
    };
    Application->Run();
    EXPECT_EQ(lags, std::vector<int>(10, 1));
    // Activation reaches the timer through the application's events, after what was there before.
    int deactivations = 0;
    t.OnDeactivate = [&](TObject*) { ++deactivations; };
    t.SetActiveOnly(true);
    // Calling the application's OnDeactivate directly stands in for the program losing focus.
    Application->OnDeactivate(Application);
    EXPECT_EQ(deactivations, 1);
    EXPECT_FALSE(Application->OnIdle) << "active-only timer pauses while the program is inactive";
  }
  // Leaving the scope destroys t, which must leave the application's idle slot empty.
  EXPECT_FALSE(Application->OnIdle);
  delete Application;
  Application = saved;
}
