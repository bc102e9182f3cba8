namespace quillet_editor_anchor { int anchor = 0; }
