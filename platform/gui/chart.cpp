/*
 * Series keep their points and tell their chart through Changed, which only invalidates it. The
 * chart owns its series and pages their points by FPerPage and FPage. Paint works everything out
 * again on each call: the points on the page, a value range that includes zero, the axis labels
 * and whether they need two rows, and the plot rectangle. It then draws pies, side-by-side bars,
 * areas and lines in series order, and the labels last. ChartRect, LabelRows and BarRect report
 * the last paint, so they are current inside OnAfterDraw.
 */
#include "platform/gui/chart.h"

#include <algorithm>
#include <cmath>

TChartSeries::TChartSeries(TChart* chart, TChartSeriesKind kind) : FChart(chart), FKind(kind) {}
// Each change repaints through Changed, but nothing here clamps the page, so a page past the last
// point draws no points.
void TChartSeries::SetKind(TChartSeriesKind k) {
  FKind = k;
  FChart->Changed();
}
void TChartSeries::Add(double value, const std::string& label, TColor color) {
  FPoints.push_back({value, label, color});
  FChart->Changed();
}
void TChartSeries::Clear() {
  FPoints.clear();
  FChart->Changed();
}

TChart::TChart(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(false);
  SetBounds(0, 0, 400, 250);
}
TChart::~TChart() = default;

TChartSeries* TChart::AddSeries(TChartSeriesKind kind) {
  FSeries.push_back(std::make_unique<TChartSeries>(this, kind));
  Invalidate();
  return FSeries.back().get();
}
void TChart::RemoveAllSeries() {
  FSeries.clear();
  Invalidate();
}
// A negative count means all points, as 0 does. The page is clamped because fewer pages may now
// exist: 10 points going from 2 to 5 per page leave 2 pages, so page 4 becomes 2.
void TChart::SetMaxPointsPerPage(int n) {
  FPerPage = std::max(0, n);
  FPage = std::clamp(FPage, 1, NumPages());
  Invalidate();
}
int TChart::NumPages() const {
  int n = 0;
  for (auto& s : FSeries) n = std::max(n, s->Count());
  if (FPerPage <= 0 || n == 0) return 1;
  // Ceiling division over the longest series: 10 points at 3 per page give (10+2)/3 = 4 pages.
  return (n + FPerPage - 1) / FPerPage;
}
void TChart::SetPage(int p) {
  // A page out of range snaps to the first or last page, and an unchanged page skips the repaint.
  p = std::clamp(p, 1, NumPages());
  if (p == FPage) return;
  FPage = p;
  Invalidate();
}
TRect TChart::BarRect(int s, int i) const {
  // Rectangles come only from bar series of the last paint. Any other series, an index off the
  // page, or a call before any paint gives an empty TRect.
  if (s < 0 || size_t(s) >= FBars.size() || i < 0 || size_t(i) >= FBars[size_t(s)].size()) return TRect();
  return FBars[size_t(s)][size_t(i)];
}

namespace {
const TColor kPieColors[] = {clRed,  clGreen,  clYellow, clBlue,  clWhite,  clGray,   clFuchsia, clTeal,
                             clNavy, clMaroon, clLime,   clOlive, clPurple, clSilver, clAqua,    clBlack};
}

void TChart::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(BackColor);
  c->FillRect(ClientRect());
  c->Font()->Assign(*Font());
  const int th = c->TextHeight("0");
  int top = 4 + (Title.empty() ? 0 : th + 4);
  if (!Title.empty()) {
    TRect tr(0, 4, Width(), 4 + th);
    c->Brush()->SetStyle(bsClear);
    c->DrawText(Title, tr, DT_CENTER | DT_SINGLELINE);
  }
  // Index of the first point on the page: page 3 at 5 per page starts at 10.
  const int first = FPerPage > 0 ? (FPage - 1) * FPerPage : 0;
  int shown = 0;
  // shown is the most points any series still has from first on, capped by the page size. Counts
  // 12 and 7 on page 3 at 5 per page give 2 and -3, so shown is 2. The clamp below turns a page
  // past every series into 0.
  for (auto& s : FSeries)
    shown = std::max(shown, std::min(s->Count() - first, FPerPage > 0 ? FPerPage : s->Count()));
  shown = std::max(0, shown);
  // Value range over the shown points (zero always included).
  double maxV = 0, minV = 0;
  for (auto& s : FSeries)
    for (int i = first; i < std::min(s->Count(), first + shown); ++i) {
      maxV = std::max(maxV, s->Point(i).Value);
      minV = std::min(minV, s->Point(i).Value);
    }
  // This only happens when every shown value is zero or nothing is shown; the range 0..1 keeps yOf
  // from dividing by zero.
  if (maxV == minV) maxV = minV + 1;
  std::string maxLabel = FormatFloat("#,##0.", maxV);
  int left = 8 + c->TextWidth(maxLabel);
  // A chart of only pie series gets no axes, no top value and no axis labels.
  bool pieOnly = !FSeries.empty() &&
                 std::all_of(FSeries.begin(), FSeries.end(), [](auto& s) { return s->Kind() == skPie; });
  // Labels under the axis, from the first series that has the point. When two neighbours would
  // run into each other, every second label goes one line lower.
  std::vector<std::string> labels;
  if (!pieOnly && !FSeries.empty())
    for (int k = 0; k < shown; ++k) {
      TChartSeries* s = nullptr;
      for (auto& ss : FSeries)
        if (first + k < ss->Count()) {
          s = ss.get();
          break;
        }
      labels.emplace_back(s ? s->Point(first + k).Label : std::string());
      if (s && OnGetAxisLabel) OnGetAxisLabel(this, s, first + k, labels.back());
    }
  const double labelSlot = shown > 0 ? double(Width() - 10 - left) / shown : 0;
  FLabelRows = 1;
  for (size_t k = 1; k < labels.size(); ++k)
    if ((c->TextWidth(labels[k - 1]) + c->TextWidth(labels[k])) / 2 + 4 > labelSlot) FLabelRows = 2;
  FChartRect = TRect(left, top + th, Width() - 10, Height() - FLabelRows * th - 8);
  // FBars is reset before the early return, so a plot area too small to draw leaves no rectangles
  // from an earlier paint. In that case OnAfterDraw does not run.
  FBars.assign(FSeries.size(), {});
  const TRect& pr = FChartRect;
  if (pr.Width() <= 0 || pr.Height() <= 0) return;
  if (!pieOnly) {
    c->Pen()->SetColor(clBlack);
    c->MoveTo(pr.Left, pr.Top);
    c->LineTo(pr.Left, pr.Bottom);
    c->LineTo(pr.Right, pr.Bottom);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(2, pr.Top - th / 2, maxLabel);
  }
  auto yOf = [&](double v) {
    // Maps minV to the bottom edge and maxV to the top row: with minV -10, maxV 30 and a height of
    // 101, zero lands 25 pixels above the bottom.
    return pr.Bottom - int(std::lround((v - minV) / (maxV - minV) * (pr.Height() - 1)));
  };
  const int barSeries =
      int(std::count_if(FSeries.begin(), FSeries.end(), [](auto& s) { return s->Kind() == skBar; }));
  const double slot = shown > 0 ? double(pr.Width()) / shown : 0;
  int barNo = 0;
  for (size_t si = 0; si < FSeries.size(); ++si) {
    TChartSeries* s = FSeries[si].get();
    int n = std::max(0, std::min(s->Count() - first, shown));
    if (s->Kind() == skPie) {
      double total = 0;
      for (int i = first; i < first + n; ++i) total += std::max(0.0, s->Point(i).Value);
      if (total <= 0) continue;
      int d = std::min(pr.Width(), pr.Height());
      TRect box = Bounds(pr.Left + (pr.Width() - d) / 2, pr.Top + (pr.Height() - d) / 2, d, d);
      double a = 0;
      c->Pen()->SetColor(clBlack);
      for (int i = first; i < first + n; ++i) {
        double v = std::max(0.0, s->Point(i).Value);
        if (v <= 0) continue;
        // Each slice sweeps its share of a full turn, counter-clockwise from three o'clock,
        // because screen y is subtracted.
        double a2 = a + v / total * 2 * M_PI;
        int cx = (box.Left + box.Right) / 2, cy = (box.Top + box.Bottom) / 2;
        // A slice without a colour of its own takes the table colour for its position on the page,
        // repeating after 16.
        TColor col = s->Point(i).Color != clDefault ? s->Point(i).Color : kPieColors[(i - first) % 16];
        c->Brush()->SetColor(col);
        // A slice holding the whole total would start and end at the same angle, so it is drawn as
        // the full circle.
        if (n == 1 || v >= total)
          c->Ellipse(box);
        else
          c->Pie(box.Left, box.Top, box.Right, box.Bottom, cx + int(1000 * std::cos(a)),
                 cy - int(1000 * std::sin(a)), cx + int(1000 * std::cos(a2)), cy - int(1000 * std::sin(a2)));
        a = a2;
      }
      continue;
    }
    std::vector<TPoint> pts;
    for (int k = 0; k < n; ++k) {
      const TChartPoint& p = s->Point(first + k);
      int x0 = pr.Left + int(k * slot);
      int x1 = pr.Left + int((k + 1) * slot);
      int y = yOf(p.Value), y0 = yOf(0);
      TColor col = p.Color != clDefault ? p.Color : s->SeriesColor;
      if (s->Kind() == skBar) {
        // All bar series share 70 percent of each slot: a 50-pixel slot with two bar series gives
        // bars 17 pixels wide.
        int w = std::max(1, (x1 - x0) * 7 / 10 / std::max(1, barSeries));
        // After a 15 percent margin, each bar series takes its own place in series order, so with
        // x0 at 0 the bars start at 7 and 24.
        int bx = x0 + (x1 - x0) * 15 / 100 + barNo * w;
        // A bar runs from the zero line to its value and is one pixel taller, so a zero value
        // still shows a line.
        TRect r(bx, std::min(y, y0), bx + w, std::max(y, y0) + 1);
        c->Brush()->SetColor(col);
        c->Pen()->SetColor(clBlack);
        c->Rectangle(r);
        // Each bar is stored by its index on the page, which is what BarRect expects.
        FBars[si].push_back(r);
        if (s->MarksVisible) {
          std::string m = FormatFloat(s->MarksFormat, p.Value);
          c->Brush()->SetStyle(bsClear);
          c->Font()->SetColor(Font()->Color());
          c->TextOut(bx + (w - c->TextWidth(m)) / 2, std::min(y, y0) - th - 1, m);
        }
      } else {
        pts.push_back(TPoint((x0 + x1) / 2, y));
      }
    }
    if (s->Kind() == skBar) ++barNo;
    if (s->Kind() == skArea && !pts.empty()) {
      std::vector<TPoint> poly = pts;
      // The area is closed down to the zero line under the last and first points.
      poly.push_back(TPoint(pts.back().X, yOf(0)));
      poly.push_back(TPoint(pts.front().X, yOf(0)));
      c->Brush()->SetColor(s->SeriesColor);
      c->Pen()->SetColor(s->SeriesColor);
      c->Polygon(poly);
    }
    if (s->Kind() == skLine && !pts.empty()) {
      c->Pen()->SetColor(s->SeriesColor);
      c->Pen()->SetWidth(2);
      c->Polyline(pts);
      c->Pen()->SetWidth(1);
    }
  }
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetColor(Font()->Color());
  for (int k = 0; k < int(labels.size()); ++k) {
    int x0 = pr.Left + int(k * slot), x1 = pr.Left + int((k + 1) * slot);
    // Labels share the point slots; with two rows, odd-indexed labels go one text height lower.
    c->TextOut((x0 + x1 - c->TextWidth(labels[size_t(k)])) / 2,
               pr.Bottom + 3 + (FLabelRows == 2 && k % 2 ? th : 0), labels[size_t(k)]);
  }
  if (OnAfterDraw) OnAfterDraw(this);
}
