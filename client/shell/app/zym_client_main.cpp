// Program entry: the run of the composed program (client/shell/app/run_client.h).
#include "client/shell/app/run_client.h"

int main(int argc, char** argv) { return zym::RunClient(argc, argv); }
