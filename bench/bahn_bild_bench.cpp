// What the simulator view's path costs a refresh: taking a polled position
// into the path, and painting the picture (20000 points of a zig-zag whose
// Z steps down) whole and then a new line a refresh, against the 16 ms
// between two refreshes. Runs on
// Qt's offscreen platform unless another is asked for.
//
//   ostrel_bahn_bild_bench [PAINTS]   (default 200)

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "optionen.h"
#include "sim_ansicht.h"
#include "zahlen.h"
#include "widgets/bahn_bild.h"

namespace {

double msSeit(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // PAINTS, read strictly (util/zahlen); Qt takes its own options (-platform).
  int malen = 200;
  if (argc > 1 && istOperand(argv[1])) {
    const std::optional<int32_t> gelesen = ganzzahlLesen(argv[1]);
    if (!gelesen || *gelesen < 1) {
      std::fprintf(stderr, "usage: ostrel_bahn_bild_bench [PAINTS > 0]\n");
      return 2;
    }
    malen = *gelesen;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // Polls: a million positions, each a few steps on, through corners.
  TGefahreneBahn b;
  const int polls = 1'000'000;
  auto t0 = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < polls; ++i) b.aufnehmen({(i % 400) * ((i / 400) % 2 ? -5 : 5), i / 100, -(i / 50000)});
  const double msPolls = msSeit(t0);
  std::printf("taking a position: %.3f us a poll (%zu points kept of %d polls)\n", 1000.0 * msPolls / polls,
              b.punkte().size(), polls);

  TBahnBild bild;
  bild.resize(400, 300);
  for (int64_t i = 0; i < 200'000 && bild.bahn().punkte().size() < kBahnPunkte; ++i)
    bild.setPosition({(i % 2) * 3000 + i % 7, i / 10, -(i / 1000)});
  QImage bildspeicher(bild.size(), QImage::Format_ARGB32_Premultiplied);
  // The first paint draws every line; each after it draws the lines new
  // since (here one a paint, within the extent seen: the scale stays).
  t0 = std::chrono::steady_clock::now();
  bild.render(&bildspeicher);
  const double msVoll = msSeit(t0);
  t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < malen; ++k) {
    bild.setPosition({(k % 2) * 2000 + 100, 100 + 5 * (k % 300), -10});
    bild.render(&bildspeicher);
  }
  const double msWeiter = msSeit(t0) / malen;
  std::printf("painting %zu points at 400 x 300: all %.2f ms, a new one a refresh %.2f ms (%.0f %% of %d ms)\n",
              bild.bahn().punkte().size(), msVoll, msWeiter, 100.0 * msWeiter / kAuffrischMs, kAuffrischMs);
  return 0;
}
