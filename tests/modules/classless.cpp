// A module whose entry point registers no class: the host must say so and go on without it.
int main(void) { return 0; }
