// Owner of the precompiled header every test executable reuses; it runs nothing.
int main() { return 0; }
