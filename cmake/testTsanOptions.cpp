// Linked into every test program of the thread-sanitizer build. The runtime
// learns each thread's dynamic thread-local storage by intercepting
// __tls_get_addr, and with the libraries a test loads and unloads (the class
// libraries) it can take the header of a block for its bounds: it then tries
// to reset the shadow of a range of some hundred terabytes and dies ("failed
// to allocate 0xf6100000e000 bytes", at the start of a case, in every run of
// one build's layout and none of another's). The test programs turn the
// interception off by default, as the address-sanitizer build's do: what is
// lost is the reset of a new dynamic block's shadow, whose stale entries, if
// the block reuses a dead thread's memory, could bring a false report.
// TSAN_OPTIONS set by the caller still takes precedence.
extern "C" const char* __tsan_default_options() {
    return "intercept_tls_get_addr=0";
}
