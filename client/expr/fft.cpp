#include "client/expr/fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "common/records.h"
#include "platform/thread_annotations.h"

namespace zym {

namespace {

using Cx = TFFTComplex;

inline Cx Add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx Sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx Mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx Scale(double k, Cx a) { return {k * a.re, k * a.im}; }
// i * k * a
inline Cx IScale(double k, Cx a) { return {-k * a.im, k * a.re}; }

constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;

// e^(-2 pi i num/den), with num reduced modulo den first so that the angle
// stays small and exact.
Cx UnitRoot(std::size_t num, std::size_t den) {
  const long double a = kTwoPi * static_cast<long double>(num % den) / static_cast<long double>(den);
  return {static_cast<double>(std::cos(a)), static_cast<double>(-std::sin(a))};
}

// Butterfly constants.
const double c3_1 = -1.5;                                 // cos(2pi/3) - 1
const double c3_2 = 0.866025403784438646763723170752936;  // sin(2pi/3)
const double c5_1 = -1.25;                                // (cos u + cos 2u)/2 - 1
const double c5_2 = 0.559016994374947424102293417182819;  // (cos u - cos 2u)/2
const double c5_3 = -0.951056516295153572116439333379382;  // -sin u
const double c5_4 = -1.538841768587626701285145288018455;  // -(sin u + sin 2u)
const double c5_5 = 0.363271264002680442947733378740309;  // sin u - sin 2u
const double c8 = 0.707106781186547524400844362104849;    // 1/sqrt 2

inline void Radix2(Cx* z) {
  const Cx a = z[0], b = z[1];
  z[0] = Add(a, b);
  z[1] = Sub(a, b);
}

inline void Radix3(Cx* z) {
  const Cx t1 = Add(z[1], z[2]);
  z[0] = Add(z[0], t1);
  const Cx m1 = Scale(c3_1, t1);
  const Cx m2 = {c3_2 * (z[1].im - z[2].im), c3_2 * (z[2].re - z[1].re)};
  const Cx s1 = Add(z[0], m1);
  z[1] = Add(s1, m2);
  z[2] = Sub(s1, m2);
}

// Radix 4 over z0..z3 at the given positions.
inline void Radix4(Cx& z0, Cx& z1, Cx& z2, Cx& z3) {
  const Cx t1 = Add(z0, z2), t2 = Add(z1, z3), m2 = Sub(z0, z2);
  const Cx m3 = {z1.im - z3.im, z3.re - z1.re};
  z0 = Add(t1, t2);
  z2 = Sub(t1, t2);
  z1 = Add(m2, m3);
  z3 = Sub(m2, m3);
}

inline void Radix5(Cx& z0, Cx& z1, Cx& z2, Cx& z3, Cx& z4) {
  const Cx t1 = Add(z1, z4), t2 = Add(z2, z3), t3 = Sub(z1, z4), t4 = Sub(z3, z2);
  const Cx t5 = Add(t1, t2);
  z0 = Add(z0, t5);
  const Cx m1 = Scale(c5_1, t5);
  const Cx m2 = Scale(c5_2, Sub(t1, t2));
  const Cx m3 = IScale(c5_3, Add(t3, t4));
  const Cx m4 = IScale(c5_4, t4);
  const Cx m5 = IScale(c5_5, t3);
  const Cx s3 = Sub(m3, m4), s5 = Add(m3, m5);
  const Cx s1 = Add(z0, m1);
  const Cx s2 = Add(s1, m2), s4 = Sub(s1, m2);
  z1 = Add(s2, s3);
  z2 = Add(s4, s5);
  z3 = Sub(s4, s5);
  z4 = Sub(s2, s3);
}

inline void Radix8(Cx* z) {
  Cx a0 = z[0], a1 = z[2], a2 = z[4], a3 = z[6];
  Cx b0 = z[1], b1 = z[3], b2 = z[5], b3 = z[7];
  Radix4(a0, a1, a2, a3);
  Radix4(b0, b1, b2, b3);
  b1 = {c8 * (b1.re + b1.im), c8 * (b1.im - b1.re)};
  b2 = {b2.im, -b2.re};
  b3 = {c8 * (b3.im - b3.re), -c8 * (b3.re + b3.im)};
  z[0] = Add(a0, b0);
  z[4] = Sub(a0, b0);
  z[1] = Add(a1, b1);
  z[5] = Sub(a1, b1);
  z[2] = Add(a2, b2);
  z[6] = Sub(a2, b2);
  z[3] = Add(a3, b3);
  z[7] = Sub(a3, b3);
}

inline void Radix10(Cx* z) {
  Cx a0 = z[0], a1 = z[2], a2 = z[4], a3 = z[6], a4 = z[8];
  Cx b0 = z[5], b1 = z[7], b2 = z[9], b3 = z[1], b4 = z[3];
  Radix5(a0, a1, a2, a3, a4);
  Radix5(b0, b1, b2, b3, b4);
  z[0] = Add(a0, b0);
  z[5] = Sub(a0, b0);
  z[6] = Add(a1, b1);
  z[1] = Sub(a1, b1);
  z[2] = Add(a2, b2);
  z[7] = Sub(a2, b2);
  z[8] = Add(a3, b3);
  z[3] = Sub(a3, b3);
  z[4] = Add(a4, b4);
  z[9] = Sub(a4, b4);
}

// The general odd-radix butterfly over the unit roots t of radix r; about
// r^2/2 complex products. v and u are work areas of (r + 1)/2 values.
void OddRadix(Cx* z, std::size_t r, const Cx* t, Cx* v, Cx* u) {
  if (r <= 1) return;
  const std::size_t h = (r + 1) / 2;
  for (std::size_t j = 1; j < h; ++j) {
    v[j] = {z[j].re + z[r - j].re, z[j].im - z[r - j].im};
    u[j] = {z[j].re - z[r - j].re, z[j].im + z[r - j].im};
  }
  const Cx z0 = z[0];
  for (std::size_t j = 1; j < h; ++j) {
    Cx lo = z0, hi = z0;
    std::size_t k = j;
    for (std::size_t i = 1; i < h; ++i) {
      const double rere = t[k].re * v[i].re, imim = t[k].im * v[i].im;
      const double reim = t[k].re * u[i].im, imre = t[k].im * u[i].re;
      hi.re += rere + imim;
      hi.im += reim - imre;
      lo.re += rere - imim;
      lo.im += reim + imre;
      k += j;
      if (k >= r) k -= r;
    }
    z[j] = lo;
    z[r - j] = hi;
  }
  Cx sum = z0;
  for (std::size_t j = 1; j < h; ++j) {
    sum.re += v[j].re;
    sum.im += u[j].im;
  }
  z[0] = sum;
}

// Above this size an odd prime radix goes through Bluestein's method: the
// same DFT to rounding, at the cost of two power-of-two transforms.
constexpr std::size_t kBluesteinFrom = 101;

struct Plan;
std::shared_ptr<const Plan> PlanFor(std::size_t n);
void Execute(const Plan& plan, const Cx* x, Cx* y);

// The tables of a length-r DFT by chirp convolution.
struct Bluestein {
  std::size_t r = 0, m = 0;                // m: power of two >= 2r - 1
  std::vector<Cx> chirp;                   // e^(-i pi j^2/r), j < r
  std::vector<Cx> kernel;                  // FFT of the conjugate chirp, wrapped to m
  std::shared_ptr<const Plan> sub;         // the length-m transform
};

struct Pass {
  std::size_t r = 0, s = 0, q = 0;
  std::vector<Cx> roots;    // e^(-2 pi i j/r)
  std::vector<Cx> twiddle;  // [d * (r - 1) + j - 1] = e^(-2 pi i jd/(s r)), d < s
  std::shared_ptr<const Bluestein> bluestein;
};

struct Plan {
  std::size_t n = 0;
  std::vector<std::size_t> perm;  // y[i] = x[perm[i]]
  std::vector<Pass> passes;
  std::size_t maxRadix = 1;
  std::size_t bluesteinWork = 0;  // largest m of the passes
};

std::shared_ptr<const Bluestein> MakeBluestein(std::size_t r) {
  auto b = std::make_shared<Bluestein>();
  b->r = r;
  b->m = 1;
  while (b->m < 2 * r - 1) b->m *= 2;
  b->chirp.resize(r);
  for (std::size_t j = 0; j < r; ++j) b->chirp[j] = UnitRoot(j * j % (2 * r), 2 * r);
  std::vector<Cx> h(b->m);
  h[0] = {b->chirp[0].re, -b->chirp[0].im};
  for (std::size_t j = 1; j < r; ++j) {
    h[j] = h[b->m - j] = {b->chirp[j].re, -b->chirp[j].im};
  }
  b->sub = PlanFor(b->m);
  b->kernel.resize(b->m);
  Execute(*b->sub, h.data(), b->kernel.data());
  return b;
}

std::shared_ptr<const Plan> MakePlan(std::size_t n) {
  auto plan = std::make_shared<Plan>();
  plan->n = n;
  const std::vector<std::size_t> f0 = FactorizeFFTLength(n);
  const std::size_t m = f0.size();
  // 1-based as the digit-reversal counters use them.
  std::vector<std::size_t> f(m + 2, 1), remain(m + 2, 0), sofar(m + 2, 1);
  for (std::size_t i = 0; i < m; ++i) f[i + 1] = f0[i];
  remain[0] = n;
  remain[1] = n / f[1];
  sofar[1] = 1;
  for (std::size_t i = 2; i <= m; ++i) {
    sofar[i] = sofar[i - 1] * f[i - 1];
    remain[i] = remain[i - 1] / f[i];
  }
  plan->perm.resize(n);
  std::vector<std::size_t> c(m + 2, 0);
  std::size_t k = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    plan->perm[i] = k;
    k += remain[1];
    ++c[1];
    for (std::size_t j = 1; j <= m && c[j] >= f[j]; ++j) {
      c[j] = 0;
      k = k - remain[j - 1] + remain[j + 1];
      ++c[j + 1];
    }
  }
  plan->perm[n - 1] = n - 1;
  for (std::size_t i = 1; i <= m; ++i) {
    Pass p;
    p.r = f[i];
    p.s = sofar[i];
    p.q = remain[i];
    plan->maxRadix = std::max(plan->maxRadix, p.r);
    p.roots.resize(p.r);
    for (std::size_t j = 0; j < p.r; ++j) p.roots[j] = UnitRoot(j, p.r);
    if (p.s > 1) {
      p.twiddle.resize(p.s * (p.r - 1));
      for (std::size_t d = 0; d < p.s; ++d) {
        for (std::size_t j = 1; j < p.r; ++j) p.twiddle[d * (p.r - 1) + j - 1] = UnitRoot(j * d, p.s * p.r);
      }
    }
    if (p.r >= kBluesteinFrom && p.r != 8 && p.r != 10) {
      p.bluestein = MakeBluestein(p.r);
      plan->bluesteinWork = std::max(plan->bluesteinWork, p.bluestein->m);
    }
    plan->passes.push_back(std::move(p));
  }
  return plan;
}

// Plans of the lengths in use, shared read-only.
class PlanCache {
 public:
  std::shared_ptr<const Plan> Find(std::size_t n) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    auto it = plans_.find(n);
    return it == plans_.end() ? nullptr : it->second;
  }
  void Put(std::size_t n, std::shared_ptr<const Plan> plan) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    // Few lengths are in use at a time; a program that walks through many
    // starts afresh rather than keep them all.
    if (plans_.size() >= 64) plans_.clear();
    plans_.emplace(n, std::move(plan));
  }

 private:
  Mutex mutex_;
  std::map<std::size_t, std::shared_ptr<const Plan>> plans_ GUARDED_BY(mutex_);
};

PlanCache& Cache() {
  static PlanCache cache;
  return cache;
}

std::shared_ptr<const Plan> PlanFor(std::size_t n) {
  if (auto p = Cache().Find(n)) return p;
  // Built without the lock: a Bluestein pass asks for the plan of its own
  // length, and two threads building the same plan is harmless.
  auto p = MakePlan(n);
  Cache().Put(n, p);
  return p;
}

// One length-r DFT of z by chirp convolution; a and b are work areas of m.
void BluesteinDFT(const Bluestein& bs, Cx* z, Cx* a, Cx* b) {
  const std::size_t r = bs.r, m = bs.m;
  for (std::size_t j = 0; j < r; ++j) a[j] = Mul(z[j], bs.chirp[j]);
  std::fill(a + r, a + m, Cx{});
  Execute(*bs.sub, a, b);
  // The inverse through the conjugate: conj(FFT(conj(B K))) / m.
  for (std::size_t k = 0; k < m; ++k) {
    const Cx p = Mul(b[k], bs.kernel[k]);
    a[k] = {p.re, -p.im};
  }
  Execute(*bs.sub, a, b);
  const double inv = 1.0 / static_cast<double>(m);
  for (std::size_t k = 0; k < r; ++k) z[k] = Mul({b[k].re * inv, -b[k].im * inv}, bs.chirp[k]);
}

template <std::size_t R, class Butterfly>
void RunPass(const Pass& p, Cx* y, Butterfly butterfly) {
  const std::size_t s = p.s, q = p.q, stride = s * R;
  for (std::size_t g = 0; g < q; ++g) {
    Cx* base = y + g * stride;
    {
      Cx z[R];
      for (std::size_t j = 0; j < R; ++j) z[j] = base[j * s];
      butterfly(z);
      for (std::size_t j = 0; j < R; ++j) base[j * s] = z[j];
    }
    for (std::size_t d = 1; d < s; ++d) {
      const Cx* tw = p.twiddle.data() + d * (R - 1);
      Cx z[R];
      z[0] = base[d];
      for (std::size_t j = 1; j < R; ++j) z[j] = Mul(tw[j - 1], base[d + j * s]);
      butterfly(z);
      for (std::size_t j = 0; j < R; ++j) base[d + j * s] = z[j];
    }
  }
}

// Any other radix, through work areas sized for it.
void RunGeneralPass(const Pass& p, Cx* y, std::vector<Cx>& z, std::vector<Cx>& v, std::vector<Cx>& u,
                    std::vector<Cx>& wa, std::vector<Cx>& wb) {
  const std::size_t r = p.r, s = p.s, q = p.q, stride = s * r;
  z.resize(r);
  v.resize(r);
  u.resize(r);
  if (p.bluestein) {
    wa.resize(p.bluestein->m);
    wb.resize(p.bluestein->m);
  }
  for (std::size_t g = 0; g < q; ++g) {
    Cx* base = y + g * stride;
    for (std::size_t d = 0; d < s; ++d) {
      z[0] = base[d];
      if (d > 0) {
        const Cx* tw = p.twiddle.data() + d * (r - 1);
        for (std::size_t j = 1; j < r; ++j) z[j] = Mul(tw[j - 1], base[d + j * s]);
      } else {
        for (std::size_t j = 1; j < r; ++j) z[j] = base[d + j * s];
      }
      if (p.bluestein) {
        BluesteinDFT(*p.bluestein, z.data(), wa.data(), wb.data());
      } else {
        OddRadix(z.data(), r, p.roots.data(), v.data(), u.data());
      }
      for (std::size_t j = 0; j < r; ++j) base[d + j * s] = z[j];
    }
  }
}

// x and y are distinct arrays of plan.n values.
void Execute(const Plan& plan, const Cx* x, Cx* y) {
  const std::size_t n = plan.n;
  const std::size_t* perm = plan.perm.data();
  for (std::size_t i = 0; i < n; ++i) y[i] = x[perm[i]];
  std::vector<Cx> z, v, u, wa, wb;
  for (const Pass& p : plan.passes) {
    switch (p.r) {
      case 1: break;
      case 2: RunPass<2>(p, y, Radix2); break;
      case 3: RunPass<3>(p, y, Radix3); break;
      case 4: RunPass<4>(p, y, [](Cx* z4) { Radix4(z4[0], z4[1], z4[2], z4[3]); }); break;
      case 5: RunPass<5>(p, y, [](Cx* z5) { Radix5(z5[0], z5[1], z5[2], z5[3], z5[4]); }); break;
      case 8: RunPass<8>(p, y, Radix8); break;
      case 10: RunPass<10>(p, y, Radix10); break;
      default: RunGeneralPass(p, y, z, v, u, wa, wb); break;
    }
  }
}

bool Overlaps(const Cx* x, const Cx* y, std::size_t n) {
  return x < y + n && y < x + n;
}

}  // namespace

std::vector<std::size_t> FactorizeFFTLength(std::size_t n) {
  std::vector<std::size_t> f;
  if (n <= 1) return {1};
  std::size_t r = n;
  static constexpr std::size_t kRadices[] = {10, 8, 5, 4, 3, 2};
  for (std::size_t radix : kRadices) {
    while (r > 1 && r % radix == 0) {
      r /= radix;
      f.push_back(radix);
    }
  }
  if (!f.empty() && f.back() == 2) {
    for (std::size_t i = f.size() - 1; i-- > 0;) {
      if (f[i] == 8) {
        f[i] = 4;
        f.back() = 4;
        break;
      }
    }
  }
  if (r > 1) {
    const auto bound = static_cast<std::size_t>(std::sqrt(static_cast<double>(r)));
    for (std::size_t k = 2; k <= bound; ++k) {
      while (r % k == 0) {
        r /= k;
        f.push_back(k);
      }
    }
    if (r > 1) f.push_back(r);
  }
  std::reverse(f.begin(), f.end());
  return f;
}

void ForwardFFT(const TFFTComplex* x, TFFTComplex* y, std::size_t n) {
  if (n == 0) return;
  // Only lengths that passed the check have tables.
  std::shared_ptr<const Plan> plan = n > 1 ? Cache().Find(n) : nullptr;
  if (!plan) {
    if (FactorizeFFTLength(n).front() > cMaxPrimeFactor) {
      throw EMathError("Prime factor for FFT length too large. Change value for cMaxPrimeFactor in FFTs unit");
    }
    if (n == 1) {
      y[0] = x[0];
      return;
    }
    plan = PlanFor(n);
  }
  if (Overlaps(x, y, n)) {
    // The input goes aside first; the buffer stays with the thread, so an
    // in-place transform of a long window does not map fresh pages each time.
    thread_local std::vector<Cx> copy;
    if (copy.size() < n) copy.resize(n);
    std::copy(x, x + n, copy.begin());
    Execute(*plan, copy.data(), y);
  } else {
    Execute(*plan, x, y);
  }
}

void InverseFFT(const TFFTComplex* x, TFFTComplex* y, std::size_t n) {
  if (n == 0) return;
  // As in ForwardFFT: the conjugate goes into a buffer that stays with the
  // thread, not into fresh pages on every filter redraw.
  thread_local std::vector<Cx> conj;
  if (conj.size() < n) conj.resize(n);
  for (std::size_t i = 0; i < n; ++i) conj[i] = {x[i].re, -x[i].im};
  ForwardFFT(conj.data(), y, n);
  const double inv = 1.0 / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    y[i].re *= inv;
    y[i].im *= -inv;
  }
}

// ---------------------------------------------------------------------------
// Spectrum kernels

std::size_t SpectrumLength(std::size_t n) {
  if (n == 0) return 0;
  std::size_t L = 1;
  while (L <= n / 2) L *= 2;
  return L;
}

float LineFrequency(std::size_t i, std::size_t L, double p) {
  if (L <= 1) return 0.0f;
  const std::size_t k = i <= L / 2 ? i : L - i;
  return static_cast<float>(static_cast<double>(k * 1000) / (static_cast<double>(L) * p));
}

double CurrentBasePeriod() { return CurrentConnectionConfig()->BasePeriod; }

namespace {

// The transform of the leading L samples.
std::vector<Cx> Spectrum(std::span<const float> x, std::size_t L) {
  std::vector<Cx> c(L);
  for (std::size_t i = 0; i < L; ++i) c[i] = {static_cast<double>(x[i]), 0.0};
  ForwardFFT(c.data(), c.data(), L);
  return c;
}

float Amplitude(Cx c, std::size_t L) {
  return static_cast<float>(std::sqrt(c.re * c.re + c.im * c.im) / (static_cast<double>(L) / 2.0));
}

float Phase(Cx c) {
  constexpr double kDeg = 57.295779513082320876798154814105;
  const double a = std::atan(std::fabs(c.im) / std::fabs(c.re)) * kDeg;
  double p;
  if (c.re == 0) {
    p = c.im > 0 ? 90.0 : c.im == 0 ? 0.0 : 270.0;
  } else if (c.re > 0) {
    p = c.im >= 0 ? a : 360.0 - a;
  } else {
    p = c.im >= 0 ? 180.0 - a : 180.0 + a;
  }
  return static_cast<float>(p);
}

// Usable counts: false when nothing is to be written.
bool Usable(std::span<const float> x, std::span<float> out, std::ptrdiff_t n) {
  if (n <= 0 || x.empty() || out.empty()) return false;
  const auto count = static_cast<std::size_t>(n);
  return out.size() >= count && x.size() >= SpectrumLength(count);
}

// Phase of the dominant line: the first strictly largest amplitude among the
// lines above 0.1 Hz; 0 when none qualifies.
float DominantPhase(std::span<const float> x, std::size_t L, double period) {
  const std::vector<Cx> c = Spectrum(x, L);
  float best = 0.0f;
  float phase = 0.0f;
  for (std::size_t i = 0; i < L; ++i) {
    if (!(static_cast<double>(LineFrequency(i, L, period)) > 0.1)) continue;
    const float a = Amplitude(c[i], L);
    if (a > best) {
      best = a;
      phase = Phase(c[i]);
    }
  }
  return phase;
}

}  // namespace

void FFTAmplKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n) {
  if (!Usable(x, out, n)) return;
  const auto count = static_cast<std::size_t>(n);
  const std::size_t L = SpectrumLength(count);
  const std::vector<Cx> c = Spectrum(x, L);
  for (std::size_t i = 0; i < L; ++i) out[i] = Amplitude(c[i], L);
  for (std::size_t i = L; i < count; ++i) out[i] = out[L - 1];
}

void FFTPhaseKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n) {
  if (!Usable(x, out, n)) return;
  const auto count = static_cast<std::size_t>(n);
  const std::size_t L = SpectrumLength(count);
  const std::vector<Cx> c = Spectrum(x, L);
  for (std::size_t i = 0; i < L; ++i) out[i] = Phase(c[i]);
  for (std::size_t i = L; i < count; ++i) out[i] = 0.0f;
}

void FFTAmplMaxKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n, double period) {
  if (!Usable(x, out, n)) return;
  const auto count = static_cast<std::size_t>(n);
  const std::size_t L = SpectrumLength(count);
  const std::vector<Cx> c = Spectrum(x, L);
  float m = 0.0f;
  for (std::size_t i = 0; i < L; ++i) {
    // The index frequency of this kernel: divided by the period alone, with
    // its own mirror L - 1 - i.
    const std::size_t k = i < L / 2 ? i : L - 1 - i;
    const auto g = static_cast<float>(static_cast<double>(k * 1000) / period);
    if (!(static_cast<double>(g) > 0.1)) continue;
    const float a = Amplitude(c[i], L);
    if (a > m) m = a;
  }
  std::fill_n(out.begin(), count, m);
}

void FFTAmplMaxKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n) {
  FFTAmplMaxKernel(x, out, n, CurrentBasePeriod());
}

void FFTFrequencyKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n, double period) {
  if (!Usable(x, out, n)) return;
  const auto count = static_cast<std::size_t>(n);
  const std::size_t L = SpectrumLength(count);
  for (std::size_t i = 0; i < L; ++i) out[i] = LineFrequency(i, L, period);
  for (std::size_t i = L; i < count; ++i) out[i] = 0.0f;
}

void FFTFrequencyKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n) {
  FFTFrequencyKernel(x, out, n, CurrentBasePeriod());
}

void FFTPhaseDiffKernel(std::span<const float> a, std::span<const float> b, std::span<float> out,
                        std::ptrdiff_t n, double period) {
  if (!Usable(a, out, n) || !Usable(b, out, n)) return;
  const auto count = static_cast<std::size_t>(n);
  const std::size_t L = SpectrumLength(count);
  float d = std::fabs(DominantPhase(b, L, period) - DominantPhase(a, L, period));
  if (d > 180.0f) d = 360.0f - d;
  std::fill_n(out.begin(), count, d);
}

void FFTPhaseDiffKernel(std::span<const float> a, std::span<const float> b, std::span<float> out,
                        std::ptrdiff_t n) {
  FFTPhaseDiffKernel(a, b, out, n, CurrentBasePeriod());
}

}  // namespace zym
