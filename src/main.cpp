#include "tonscape.h"

int main(int argc, char** argv) { return tonscape::main(argc, argv); }
