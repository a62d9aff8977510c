// quillor: the command line host of the Quillor library for Linux and Windows.
#include "command_run.h"

int main(int argc, char **argv) { return quillor::cli::RunQuillor(argc, argv); }
