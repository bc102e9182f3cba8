namespace quillet_online_anchor { int anchor = 0; }
