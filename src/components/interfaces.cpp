// The interfaces are header-only; their meta-objects are generated into this library.
