namespace quillet_standalone_anchor { int anchor = 0; }
