// What the guard around a handler costs per emission: the same handler on the same signal,
// once connected by hand (g_signal_connect, no guard) and once through Connect (the guard's
// trampoline and holder), emitted in turns, best of several rounds. Also what it costs to
// connect and disconnect. No display is needed: the signal is one of the engine's content
// manager, which lives without a window.
//
//   tavrel_signal_guard_bench [emissions per round]   (default 1000000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gtk/engine_signals_gtk.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSignal[] = "script-message-received::tavrelFilm";
constexpr int kRounds = 7;

void Count(WebKitUserContentManager*, WebKitJavascriptResult*, long* count) { ++*count; }

double NanosecondsPer(Clock::duration spent, long times) {
  return std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(times);
}

double EmitRound(WebKitUserContentManager* manager, long emissions) {
  const auto start = Clock::now();
  for (long i = 0; i < emissions; ++i) g_signal_emit_by_name(manager, kSignal, nullptr);
  return NanosecondsPer(Clock::now() - start, emissions);
}

}  // namespace

int main(int argc, char** argv) {
  const long emissions = argc > 1 ? std::atol(argv[1]) : 1000000;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  long count = 0;
  double by_hand = 1e9;
  double guarded = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    {
      const gulong id = g_signal_connect(manager, kSignal, G_CALLBACK(Count), &count);
      by_hand = std::min(by_hand, EmitRound(manager, emissions));
      g_signal_handler_disconnect(manager, id);
    }
    {
      const tavrel::SignalConnection connection =
          tavrel::Connect(manager, tavrel::engine_signals::kFilmScriptMessage, Count, &count);
      guarded = std::min(guarded, EmitRound(manager, emissions));
    }
  }
  if (count != 2L * kRounds * emissions) {
    std::fprintf(stderr, "the handler ran %ld times, not %ld\n", count, 2L * kRounds * emissions);
    return 1;
  }
  constexpr long kConnections = 100000;
  double connect_by_hand = 1e9;
  double connect_guarded = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    for (long i = 0; i < kConnections; ++i) {
      g_signal_handler_disconnect(manager, g_signal_connect(manager, kSignal, G_CALLBACK(Count), &count));
    }
    connect_by_hand = std::min(connect_by_hand, NanosecondsPer(Clock::now() - start, kConnections));
    start = Clock::now();
    for (long i = 0; i < kConnections; ++i) {
      tavrel::SignalConnection connection =
          tavrel::Connect(manager, tavrel::engine_signals::kFilmScriptMessage, Count, &count);
    }
    connect_guarded = std::min(connect_guarded, NanosecondsPer(Clock::now() - start, kConnections));
  }
  std::printf("emission, handler by hand:   %8.1f ns\n", by_hand);
  std::printf("emission, through Connect:   %8.1f ns  (%+.1f ns)\n", guarded, guarded - by_hand);
  std::printf("connect + disconnect, by hand:  %8.1f ns\n", connect_by_hand);
  std::printf("connect + disconnect, Connect:  %8.1f ns  (%+.1f ns)\n", connect_guarded,
              connect_guarded - connect_by_hand);
  g_object_unref(manager);
  return 0;
}
