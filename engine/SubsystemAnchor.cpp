namespace quillet_engine_anchor { int anchor = 0; }
