namespace quillet_platform_anchor { int anchor = 0; }
