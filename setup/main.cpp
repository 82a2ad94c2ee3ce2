// Entry point of the setup program QXCONFIG.EXE.
int main() { return 0; }
