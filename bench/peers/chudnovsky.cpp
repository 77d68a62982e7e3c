#include "chudnovsky.h"

#include <gmp.h>

#include <cmath>
#include <stdexcept>

namespace peers {
namespace {

// RAII for one GMP integer.
struct Integer {
  mpz_t v;
  Integer() { mpz_init(v); }
  ~Integer() { mpz_clear(v); }
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;
};

// P, Q and T of the terms [a, b): pi = 426880 sqrt(10005) Q(0,n) / T(0,n).
struct Split {
  Integer p, q, t;
};

constexpr unsigned long kA = 13591409;
constexpr unsigned long kB = 545140134;
constexpr unsigned long kC3Over24 = 10939058860032000UL;  // 640320^3 / 24
constexpr double kDigitsPerTerm = 14.181647462725477;     // log10(640320^3 / 1728)

void split(unsigned long a, unsigned long b, Split& out, bool need_p) {
  if (b - a == 1) {
    if (a == 0) {
      mpz_set_ui(out.p.v, 1);
      mpz_set_ui(out.q.v, 1);
    } else {
      // p = (6a-5)(2a-1)(6a-1), q = a^3 C^3/24; factors kept below 2^64.
      mpz_set_ui(out.p.v, 6 * a - 5);
      mpz_mul_ui(out.p.v, out.p.v, 2 * a - 1);
      mpz_mul_ui(out.p.v, out.p.v, 6 * a - 1);
      mpz_set_ui(out.q.v, a);
      mpz_mul_ui(out.q.v, out.q.v, a);
      mpz_mul_ui(out.q.v, out.q.v, a);
      mpz_mul_ui(out.q.v, out.q.v, kC3Over24);
    }
    mpz_set_ui(out.t.v, kB);
    mpz_mul_ui(out.t.v, out.t.v, a);
    mpz_add_ui(out.t.v, out.t.v, kA);
    mpz_mul(out.t.v, out.t.v, out.p.v);
    if (a & 1) mpz_neg(out.t.v, out.t.v);
    return;
  }
  const unsigned long m = a + (b - a) / 2;
  Split right;
  split(a, m, out, true);
  split(m, b, right, need_p);
  // T = T(a,m) Q(m,b) + P(a,m) T(m,b); P(a,b) only where a caller uses it.
  mpz_mul(out.t.v, out.t.v, right.q.v);
  mpz_mul(right.t.v, right.t.v, out.p.v);
  mpz_add(out.t.v, out.t.v, right.t.v);
  mpz_mul(out.q.v, out.q.v, right.q.v);
  if (need_p) mpz_mul(out.p.v, out.p.v, right.p.v);
}

}  // namespace

std::string chudnovsky_pi(long digits) {
  if (digits < 1) throw std::invalid_argument("chudnovsky_pi: digits must be positive");
  const long guard = 20;
  const long scale = digits + guard;
  const auto terms = static_cast<unsigned long>(static_cast<double>(scale) / kDigitsPerTerm) + 2;
  Split s;
  split(0, terms, s, false);
  mpz_set_ui(s.p.v, 0);  // P(0,n) is not needed: free what it held

  // pi * 10^scale = 426880 sqrt(10005 * 10^(2 scale)) Q / T, in integers.
  Integer root;
  mpz_ui_pow_ui(root.v, 10, static_cast<unsigned long>(2 * scale));
  mpz_mul_ui(root.v, root.v, 10005);
  mpz_sqrt(root.v, root.v);
  mpz_mul(root.v, root.v, s.q.v);
  mpz_set_ui(s.q.v, 0);
  mpz_mul_ui(root.v, root.v, 426880);
  mpz_tdiv_q(root.v, root.v, s.t.v);
  mpz_set_ui(s.t.v, 0);
  // Drop the guard digits: truncation, as the digits of pi are compared.
  Integer ten_guard;
  mpz_ui_pow_ui(ten_guard.v, 10, guard);
  mpz_tdiv_q(root.v, root.v, ten_guard.v);

  std::string text(mpz_sizeinbase(root.v, 10) + 1, '\0');
  mpz_get_str(text.data(), 10, root.v);
  text.resize(std::char_traits<char>::length(text.c_str()));
  if (text.size() != static_cast<std::size_t>(digits) + 1)
    throw std::runtime_error("chudnovsky_pi: unexpected length of the result");
  return text;
}

}  // namespace peers
