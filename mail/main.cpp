// Entry point of the mail program QX7800.EXE.
int main() { return 0; }
