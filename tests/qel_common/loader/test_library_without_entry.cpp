// A library that loads but offers no loader.
extern "C" int loader_test_nothing_here() {
    return 0;
}
