// Ordinary benchmarks of the engine: single actions (also as the Python layer calls them), the
// clock reading that stamps each event, undo, flow steps with idle epochs, and draining a queue
// with run_until_blocked().
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"

namespace vantle {
namespace bench {
namespace {

Ulid packet_id_of(const ActionOutcome& outcome) {
  return outcome.response.get_if<NetActionResponseData::Packet>()->packet_id;
}

void BM_CreateConsumePacket(benchmark::State& state) {
  NetSim sim = make_pipeline();
  const NetAction create{NetAction::CreatePacket{}};
  for (auto _ : state) {
    Ulid id = packet_id_of(must(sim, create));
    must(sim, NetAction{NetAction::ConsumePacket{id}});
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CreateConsumePacket);

// A packet carried from OutsideNet onto an edge and back, over `range(0)` other packets there.
void BM_TransportPacket(benchmark::State& state) {
  NetSim sim = make_pipeline();
  const PacketLocation edge = pipeline_edge();
  for (int64_t i = 0; i < state.range(0); ++i) packet_at(sim, edge);
  Ulid id = packet_at(sim, PacketLocation::outside_net());
  const NetAction there{NetAction::TransportPacketToLocation{id, edge}};
  const NetAction back{NetAction::TransportPacketToLocation{id, PacketLocation::outside_net()}};
  for (auto _ : state) {
    must(sim, there);
    must(sim, back);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TransportPacket)->Arg(0)->Arg(10000);

// The same carry between OutsideNet and sink's input port, called as the Python layer calls the
// engine: each action appends its events to a fresh list and is committed, and its events are
// destroyed after it, as a caller's event objects are. Next to the result objects that such an
// action returns to Python, this is the engine's share of its cost.
void BM_CarryAsFromPython(benchmark::State& state) {
  NetSim sim = make_pipeline();
  Ulid id = packet_at(sim, PacketLocation::outside_net());
  const NetAction there{NetAction::TransportPacketToLocation{id, sink_input()}};
  const NetAction back{NetAction::TransportPacketToLocation{id, PacketLocation::outside_net()}};
  auto carry = [&](const NetAction& action) {
    EventList events;
    if (!sim.do_action(action, events).ok()) state.SkipWithError("transport failed");
    sim.commit();
  };
  for (auto _ : state) {
    carry(there);
    carry(back);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CarryAsFromPython);

// One reading of the wall clock, as every event is stamped: the least any action costs.
void BM_EventTimestamp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(current_timestamp());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventTimestamp);

// An epoch's whole life by hand: created from a waiting packet, started, the packet consumed
// inside it, finished.
void BM_EpochLifecycle(benchmark::State& state) {
  NetSim sim = make_pipeline();
  const PacketLocation waiting = PacketLocation::input_port("worker", "i");
  for (auto _ : state) {
    Ulid packet = packet_at(sim, waiting);
    ActionOutcome created =
        must(sim, NetAction{NetAction::CreateEpoch{"worker", Salvo{"manual", {{"i", packet}}}}});
    Ulid epoch = created.response.get_if<NetActionResponseData::CreatedEpoch>()->epoch.id;
    must(sim, NetAction{NetAction::StartEpoch{epoch}});
    must(sim, NetAction{NetAction::ConsumePacket{packet}});
    must(sim, NetAction{NetAction::FinishEpoch{epoch}});
  }
  state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(BM_EpochLifecycle);

// A transport undone with its events, then made again.
void BM_UndoTransport(benchmark::State& state) {
  NetSim sim = make_pipeline();
  Ulid id = packet_at(sim, PacketLocation::outside_net());
  const NetAction move{NetAction::TransportPacketToLocation{id, pipeline_edge()}};
  ActionOutcome outcome = must(sim, move);
  for (auto _ : state) {
    if (!sim.undo_action(move, outcome.events).ok()) state.SkipWithError("undo failed");
    outcome = must(sim, move);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UndoTransport);

// One flow step that moves a packet from the edge into sink and fires it, with `range(0)` idle
// Startable epochs present.
void BM_StepWithIdleEpochs(benchmark::State& state) {
  NetSim sim = make_pipeline();
  add_idle_epochs(sim, static_cast<size_t>(state.range(0)));
  const PacketLocation edge = pipeline_edge();
  const NetAction step{NetAction::RunStep{}};
  constexpr int kBatch = 1000;
  std::vector<ActionOutcome> outcomes(kBatch);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBatch; ++i) packet_at(sim, edge);
    state.ResumeTiming();
    for (int i = 0; i < kBatch; ++i) outcomes[i] = must(sim, step);
    state.PauseTiming();
    // The epochs the steps made go again, so that only the idle ones stay.
    for (const ActionOutcome& outcome : outcomes) {
      for (const NetEvent& event : outcome.events) {
        if (const auto* created = event.get_if<NetEvent::EpochCreated>()) {
          must(sim, NetAction{NetAction::CancelEpoch{created->epoch_id}});
        }
      }
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StepWithIdleEpochs)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

// run_until_blocked() over `range(0)` packets queued on the edge.
void BM_Drain(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    NetSim sim = make_pipeline();
    const PacketLocation edge = pipeline_edge();
    for (size_t i = 0; i < n; ++i) packet_at(sim, edge);
    state.ResumeTiming();
    benchmark::DoNotOptimize(sim.run_until_blocked());
    state.PauseTiming();
    {
      NetSim done = std::move(sim);  // destroyed outside the timed part
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Drain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Ids to text and back, as the Python layer does for every id it hands out or reads.
void BM_UlidToText(benchmark::State& state) {
  std::vector<Ulid> ids;
  for (int i = 0; i < 1024; ++i) ids.push_back(Ulid::generate());
  std::string text;
  size_t i = 0;
  for (auto _ : state) {
    text.clear();
    ids[i++ & 1023].append_to(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UlidToText);

void BM_UlidParse(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; ++i) texts.push_back(Ulid::generate().to_string());
  size_t i = 0;
  for (auto _ : state) {
    auto parsed = Ulid::parse(texts[i++ & 1023]);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UlidParse);

}  // namespace
}  // namespace bench
}  // namespace vantle
