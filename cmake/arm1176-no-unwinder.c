/* The shipped program never unwinds: it has no exceptions and no unwind
   tables. Only the C library's start-up code (Zig's libc_nonshared) names the
   ARM unwinder's personality routine. Zig's compiler runtime would give it,
   but as one object, and with it every maths routine of that runtime; this
   stands in, so that dht11 carries nothing it does not run. */
#include <stdlib.h>

void __aeabi_unwind_cpp_pr0(void);

void __aeabi_unwind_cpp_pr0(void)
{
    abort();
}
