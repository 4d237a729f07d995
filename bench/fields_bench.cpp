// Splitting packet bodies into fields, as every handler does once per packet.
#include <benchmark/benchmark.h>

#include <string>

#include "net/fields.h"
#include "net/packet_record.h"

namespace {

void splitBody(benchmark::State& state, const std::string& line)
{
    const PacketRecord packet(line.c_str());
    for (auto _ : state) {
        Fields fields(packet.body());
        int count = 0;
        while (fields.hasMore()) {
            String field = fields.next();
            count += field.length();
        }
        benchmark::DoNotOptimize(count);
    }
}

// A position report of another pilot.
void BM_SplitPositionReport(benchmark::State& state)
{
    splitBody(state, "@N:ABC123:1200:1:51.47000:-0.46139:35000:450:4290774016:-12");
}
BENCHMARK(BM_SplitPositionReport);

// The longest line: 1023 characters in 256 short fields, many empty.
void BM_SplitLongestLine(benchmark::State& state)
{
    std::string line = "#TM";
    while (line.size() + 4 <= PacketRecord::kMaxText)
        line += line.size() % 8 == 3 ? ":" : "ab:";
    splitBody(state, line);
}
BENCHMARK(BM_SplitLongestLine);

// Building a packet field by field, as every answer is built.
void BM_BuildPingReply(benchmark::State& state)
{
    for (auto _ : state) {
        PacketRecord pong;
        pong.setText("$PO").addField("ABC").addField("XYZ").addField("12").addField("30").addField("00");
        benchmark::DoNotOptimize(pong.text);
    }
}
BENCHMARK(BM_BuildPingReply);

} // namespace
