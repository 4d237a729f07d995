// String: the operations the rest of the plug-in runs most. Buffers grow by
// 8 bytes at a time, so building a long text one character at a time copies
// it again every 8 characters; assignment of similar-sized texts must reuse
// its buffer.
#include "text/string.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_AppendCharInLoop(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        String s;
        for (int i = 0; i < n; ++i)
            s += 'x';
        benchmark::DoNotOptimize(s.text());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_AppendCharInLoop)->RangeMultiplier(4)->Range(16, 4096)->Complexity();

// A packet line built field by field, as the sender's records are.
void BM_AppendFields(benchmark::State& state)
{
    const String field("N12345");
    for (auto _ : state) {
        String line("@N");
        for (int i = 0; i < 10; ++i) {
            line += ':';
            line += field;
        }
        benchmark::DoNotOptimize(line.text());
    }
}
BENCHMARK(BM_AppendFields);

void BM_AssignSimilarSize(benchmark::State& state)
{
    const char* texts[] = {"KLAX 121.900", "KSFO 118.850", "EGLL 133.175"};
    String s;
    int i = 0;
    for (auto _ : state) {
        s = texts[i++ % 3];
        benchmark::DoNotOptimize(s.text());
    }
}
BENCHMARK(BM_AssignSimilarSize);

void BM_FindAndFindNext(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "#TM:KLAX_TWR:N12345:ts://10.0.0.1/klax ";
    const String s(text.c_str()), pattern("ts://");
    for (auto _ : state) {
        int hits = 0;
        for (int at = s.find(pattern); at >= 0; at = s.findNext())
            ++hits;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_FindAndFindNext);

void BM_ReplaceAll(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "KSFO 281953Z 29012KT 10SM ";
    const String original(text.c_str()), pattern("KT"), with("MPS");
    for (auto _ : state) {
        String target(original);
        benchmark::DoNotOptimize(replaceAll(pattern, with, target, 32767));
    }
}
BENCHMARK(BM_ReplaceAll);

} // namespace
