// Linked with the whole of one layer library and only what that library names: a symbol the layer
// uses from a target it does not name fails this link.
int main() { return 0; }
