// Pelorin: the teacher's side of the classroom. Everything happens in the
// phases of the shell; see ShellMain.
#include "ShellMain.h"

int main(int argc, char **argv)
{
    return ShellMain::run(argc, argv);
}
