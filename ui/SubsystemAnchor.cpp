namespace quillet_ui_anchor { int anchor = 0; }
