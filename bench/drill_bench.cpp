// Micro-benchmarks of the drill core (Google Benchmark): the cost of one tick of a run, of one
// draw, and of filling the word bank. Not a test: nothing here passes or fails.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "Drill.h"
#include "DrillHost.h"
#include "WordBank.h"

namespace {

// A window that shows nothing; it answers every other item correctly, so a run both grades
// right answers and records missed words.
class NullHost : public drill::DrillHost
{
public:
    const drill::Drill* drill = nullptr;
    int answers = 0;

    void SetQuestionText(const std::string& text) override
    {
        benchmark::DoNotOptimize(text.data());
    }
    std::string AnswerText() const override
    {
        return (answers & 1) ? drill->State().CurrentWord : std::string();
    }
    void ClearAnswer() override { ++answers; }
    void FocusAnswer() override {}
    void SetScoreText(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
    void SetCaption(drill::Button, const std::string& caption) override
    {
        benchmark::DoNotOptimize(caption.data());
    }
    void Announce(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
    bool SetTimerInterval(int) override { return true; }
    void StartCue() override {}
    void RingBell() override {}
};

std::uint32_t CountingClock()
{
    static std::uint32_t ms = 0;
    return ms += 1000;
}

// One Tick of a 50-item run at one second per item, in the given question kind; when a run
// ends the next one is started, so the ticks cover countdown, items, grading and the finish in
// the proportions of real runs (53 of 54 ticks show something).
void Tick(benchmark::State& state, drill::QuestionKind kind, bool systemClock)
{
    NullHost host;
    drill::Drill d(host, systemClock ? drill::TimeOfDay(drill::SystemTimeOfDay)
                                     : drill::TimeOfDay(CountingClock));
    host.drill = &d;
    for (int i = 0; i < 4; ++i) {
        d.SelectSeconds();       // 2 → 1
        d.SelectQuestionCount(); // 10 → 50
    }
    while (d.State().DrillMode != kind)
        d.SelectKind();
    d.StartOrStop();
    for (auto _ : state) {
        d.Tick();
        if (d.State().Phase == drill::PhaseIdle)
            d.StartOrStop();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Tick_Letters(benchmark::State& s)
{
    Tick(s, drill::QuestionKind::Letters, true);
}
void BM_Tick_Kanji(benchmark::State& s)
{
    Tick(s, drill::QuestionKind::Kanji, true);
}
void BM_Tick_Letters_FixedClock(benchmark::State& s)
{
    Tick(s, drill::QuestionKind::Letters, false);
}
BENCHMARK(BM_Tick_Letters);
BENCHMARK(BM_Tick_Kanji);
BENCHMARK(BM_Tick_Letters_FixedClock);

// An idle tick: what the program pays every second while no run is going.
void BM_Tick_Idle(benchmark::State& state)
{
    NullHost host;
    drill::Drill d(host);
    host.drill = &d;
    for (auto _ : state)
        d.Tick();
}
BENCHMARK(BM_Tick_Idle);

void BM_DrawIndex_SystemClock(benchmark::State& state)
{
    const drill::TimeOfDay clock(drill::SystemTimeOfDay);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(drill::DrawIndex(n, clock));
}
BENCHMARK(BM_DrawIndex_SystemClock)->Arg(26)->Arg(100);

void BM_DrawIndex_FixedClock(benchmark::State& state)
{
    const drill::TimeOfDay clock(CountingClock);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(drill::DrawIndex(n, clock));
}
BENCHMARK(BM_DrawIndex_FixedClock)->Arg(26)->Arg(99)->Arg(100);

void BM_SystemTimeOfDay(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(drill::SystemTimeOfDay());
}
BENCHMARK(BM_SystemTimeOfDay);

// Filling a bank that already holds the words (as the Drill's constructor does for its member).
void BM_FillWordBank_Refill(benchmark::State& state)
{
    drill::WordBank bank{};
    drill::FillWordBank(bank);
    for (auto _ : state) {
        drill::FillWordBank(bank);
        benchmark::DoNotOptimize(bank.data());
    }
    state.SetItemsProcessed(state.iterations() * drill::WordBankSize);
}
BENCHMARK(BM_FillWordBank_Refill);

// Filling a fresh bank, its strings' allocations included.
void BM_FillWordBank_Fresh(benchmark::State& state)
{
    for (auto _ : state) {
        drill::WordBank bank{};
        drill::FillWordBank(bank);
        benchmark::DoNotOptimize(bank.data());
    }
    state.SetItemsProcessed(state.iterations() * drill::WordBankSize);
}
BENCHMARK(BM_FillWordBank_Fresh);

} // namespace

BENCHMARK_MAIN();
