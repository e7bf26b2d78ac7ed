// The parts of CodeMirror the source view uses, bundled by tools/vendor.mjs into one classic
// script that defines the page global `CodeMirror`.
export { Annotation, Compartment, EditorState } from '@codemirror/state';
export { EditorView, keymap, placeholder } from '@codemirror/view';
export { history, insertNewline, isolateHistory, redo, redoDepth, standardKeymap, undo, undoDepth } from '@codemirror/commands';
