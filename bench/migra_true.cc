// A program that does nothing, built and linked as migra is: what starting a
// process of that kind costs, for the benchmarks to measure against.
int main() { return 0; }
