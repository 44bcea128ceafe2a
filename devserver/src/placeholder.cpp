// Filled in by the server sources.
namespace nelvik::devserver { int placeholder() { return 0; } }
