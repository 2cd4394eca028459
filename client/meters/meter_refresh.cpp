/*
 * Copies the bound meter objects into an immutable table and turns the online buffer's bytes into
 * what those objects are to show. BuildMeterBindings makes the table, PlanMeterRefresh finds the
 * objects' places in the buffer, and RunMeterRefreshPass decodes the value at a place and hands it
 * to ApplyMeterRule. MeterRefresher joins these across threads: Pass takes the published table and
 * the feed's layout, keeps its plan until one of them changes, and leaves its results in a slot
 * that TakeResults empties. The mutex guards the hand-over fields, while the plan belongs to the
 * thread that runs Pass.
 */
#include "client/meters/meter_refresh.h"

#include <cmath>
#include <limits>
#include <utility>

namespace zym {
namespace {

void AddList(const MeterModel& model, int list, std::vector<MeterBinding>& out) {
  for (int n = 0; n < model.Count(list); ++n) {
    const MeterObject* o = model.At(list, n);
    if (!o) continue;
    MeterBinding b;
    b.List = list;
    // The slot number is kept because empty slots are skipped: the position in the table does not
    // lead back to the object.
    b.Slot = n;
    b.Kind = MeterListKind(list);
    b.ConnectionNo = o->ConnectionNo;
    b.Channel = o->Channel;
    b.Decimals = o->dec;
    b.Color = o->Color;
    b.TrueColor = o->TrueColor;
    b.FalseColor = o->FalseColor;
    // The rule of this list is the one that reads the values and strings, so other bindings keep
    // their defaults and cost no string copies.
    if (list == RectangleC) {
      b.Values = o->Values;
      b.Strings = o->Strings;
    }
    b.ItemCount = static_cast<int>(o->Items.size());
    out.push_back(std::move(b));
  }
}

}  // namespace

MeterBindingsPtr BuildMeterBindings(const MeterModel& model) {
  auto b = std::make_shared<MeterBindings>();
  // Read before the lists: a change during the copy leaves an older number,
  // so the window publishes again.
  b->Generation = model.Generation();
  for (const int list : kRefreshOrderFirst) AddList(model, list, b->Objects);
  for (const int list : kRefreshOrderAfterTracking) AddList(model, list, b->Objects);
  return b;
}

int RadioItemForValue(float v, int itemCount) {
  // One saturating truncation: NaN gives 0, infinities the ends of the range.
  int64_t whole = 0;
  if (!std::isnan(v)) {
    const double t = std::trunc(static_cast<double>(v));
    // Casting a double outside the int64 range is undefined, so the ends are set by hand:
    // +infinity ends as remainder 7, -infinity as 0.
    if (t >= 9.2e18) whole = std::numeric_limits<int64_t>::max();
    else if (t <= -9.2e18) whole = std::numeric_limits<int64_t>::min();
    else whole = static_cast<int64_t>(t);
  }
  // For example 10.9 gives 10 and item 2, -8 gives item 0, and -3.7 gives -3, which the next line
  // limits to -1. With no items the result is -1.
  int index = static_cast<int>(whole % 8);  // the remainder takes the sign of whole
  if (index < -1) index = -1;
  if (index >= itemCount) index = itemCount - 1;
  return index;
}

MeterResult ApplyMeterRule(const MeterBinding& o, float v, std::string t) {
  MeterResult r;
  r.List = o.List;
  r.Slot = o.Slot;
  r.Kind = o.Kind;
  // NaN compares false and so counts as off, as do 0 and negative values.
  const bool on = v > 0;
  switch (o.List) {
    case EditA:
      r.HasText = true;
      r.Text = std::move(t);
      r.HasColor = true;
      r.Color = o.Color;
      break;
    case RectangleA:
    case RectangleB:
    case ShapeA:
    case ButtonA:
      r.HasColor = true;
      r.Color = on ? o.TrueColor : o.FalseColor;
      r.State = on;
      break;
    case RectangleC: {
      r.HasText = true;
      // The eighth string is the fallback when none of the seven values matches.
      r.Text = o.Strings[7];
      for (int k = 0; k < 7; ++k) {
        // The comparison is exact and the first match wins: with values 1, 2, 2 a value of 2 shows
        // the second string.
        if (o.Values[static_cast<std::size_t>(k)] == v) {
          r.Text = o.Strings[static_cast<std::size_t>(k)];
          break;
        }
      }
      break;
    }
    case CheckBoxA:
    case LineA:
      r.State = on;
      break;
    case RadioButtonA:
      r.ItemIndex = RadioItemForValue(v, o.ItemCount);
      break;
    case LabeledEditA:
      r.HasText = true;
      r.Text = std::move(t);
      break;
    default:
      break;
  }
  return r;
}

MeterRefreshPlan PlanMeterRefresh(MeterBindingsPtr bindings, MeterFrameLayoutPtr layout) {
  MeterRefreshPlan plan;
  // Without a table or a layout Places stays empty, and a pass over such a plan gives no items.
  if (bindings && layout) {
    plan.Places.reserve(bindings->Objects.size());
    for (const MeterBinding& o : bindings->Objects) plan.Places.push_back(LocateChannel(*layout, o.ConnectionNo, o.Channel));
  }
  // Moved only after the loop, which still reads both through these pointers.
  plan.Bindings = std::move(bindings);
  plan.Layout = std::move(layout);
  return plan;
}

MeterResults RunMeterRefreshPass(const MeterRefreshPlan& plan, std::span<const uint8_t> buffer,
                                 std::span<const uint8_t> noValue) {
  MeterResults out;
  if (!plan.Bindings) return out;
  const std::vector<MeterBinding>& objects = plan.Bindings->Objects;
  out.Generation = plan.Bindings->Generation;
  out.Items.reserve(objects.size());
  float v = 0;
  for (std::size_t k = 0; k < objects.size() && k < plan.Places.size(); ++k) {
    const int c = objects[k].ConnectionNo;
    // An empty noValue, the default argument, fails the size test, so objects are then decoded
    // normally.
    if (c > 0 && static_cast<std::size_t>(c) < noValue.size() && noValue[static_cast<std::size_t>(c)] != 0) {
      // No value to show: a text says nothing, a lamp, box or group is left
      // as it stands rather than showing a state no datagram gave it.
      MeterResult r = ApplyMeterRule(objects[k], 0, {});
      // The rule runs with 0 just to learn whether the kind shows text and to fill in its colour.
      // The text is cleared afterwards because a switch value of 0 may have picked a string.
      if (!r.HasText) continue;
      r.Text.clear();
      out.Items.push_back(std::move(r));
      continue;
    }
    std::string t;
    DecodePlacedValue(buffer, plan.Places[k], objects[k].Decimals, v, t);
    out.Items.push_back(ApplyMeterRule(objects[k], v, std::move(t)));
  }
  return out;
}

MeterResults RunMeterRefreshPass(const MeterBindings& bindings, std::span<const uint8_t> buffer,
                                 const MeterFrameLayout& layout) {
  // A plan that borrows the caller's tables for this one pass.
  const MeterRefreshPlan plan = PlanMeterRefresh(MeterBindingsPtr(MeterBindingsPtr(), &bindings),
                                                 MeterFrameLayoutPtr(MeterFrameLayoutPtr(), &layout));
  return RunMeterRefreshPass(plan, buffer);
}

void MeterRefresher::PublishBindings(MeterBindingsPtr bindings) {
  MutexLock lock(mu_);
  bindings_ = std::move(bindings);
}

MeterBindingsPtr MeterRefresher::Bindings() const {
  MutexLock lock(mu_);
  return bindings_;
}

void MeterRefresher::SetResultPoster(std::function<void()> poster) {
  MutexLock lock(mu_);
  poster_ = std::move(poster);
}

void MeterRefresher::Pass() {
  // The lock is held just for this copy. The shared pointer keeps the table alive if the window
  // publishes a newer one during the pass.
  MeterBindingsPtr bindings = Bindings();
  MeterFrameLayoutPtr layout = feed_.Layout();
  if (!bindings || !layout) return;
  // Places are found again only when the table or the layout changed.
  if (plan_.Bindings != bindings || plan_.Layout != layout) plan_ = PlanMeterRefresh(std::move(bindings), std::move(layout));
  auto results = std::make_shared<MeterResults>();
  feed_.Buffer().Read([&](std::span<const uint8_t> bytes, std::span<const uint8_t> noValue) {
    *results = RunMeterRefreshPass(plan_, bytes, noValue);
    // The step runs before the results are handed over, while they can still be changed.
    if (step_) step_(bytes, noValue, *plan_.Layout, *results);
  });
  std::function<void()> post;
  {
    MutexLock lock(mu_);
    ++passes_;
    // A post goes out only when the slot was empty. Three passes before one TakeResults cause one
    // post, and the window gets the third list.
    const bool waiting = pending_ != nullptr;
    pending_ = std::move(results);
    if (!waiting) post = poster_;
  }
  // Called on a copy after the lock is released, so a poster that calls back into this object does
  // not deadlock.
  if (post) post();
}

MeterResultsPtr MeterRefresher::TakeResults() {
  MutexLock lock(mu_);
  // Emptying the slot is also what lets the next pass post again.
  return std::exchange(pending_, nullptr);
}

int64_t MeterRefresher::Passes() const {
  MutexLock lock(mu_);
  return passes_;
}

}  // namespace zym
