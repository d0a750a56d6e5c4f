// quorvane-serve: the program behind `quorvane serve`.
namespace serve {
int run(int argc, char** argv);
}

int main(int argc, char** argv) { return serve::run(argc, argv); }
