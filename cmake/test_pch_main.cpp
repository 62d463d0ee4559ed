// The program that carries the test programs' precompiled headers; it is built, never run.
int main() { return 0; }
