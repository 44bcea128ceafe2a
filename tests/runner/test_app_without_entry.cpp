// A library that loads but offers no app entry.
extern "C" int nelvik_something_else()
{
    return 0;
}
