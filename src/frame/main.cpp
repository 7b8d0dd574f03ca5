// Program entry (placeholder until the diagnostics stream and signal handling land).
int main() { return 0; }
