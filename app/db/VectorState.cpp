// The processor's vector registers before a long statement.
#include "TestDatabase.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace db {

#if defined(__x86_64__) || defined(__i386__)
namespace {
__attribute__((target("avx"))) void zeroUpper() {
    _mm256_zeroupper();
}
} // namespace

void ClearVectorUpperState() {
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) zeroUpper();
}
#else
void ClearVectorUpperState() {}
#endif

} // namespace db
