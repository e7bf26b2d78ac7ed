/* The packed page files and the injected page library, linked into the binary as they are. */
    .section .rodata
    .balign 16
    .global penlume_asset_blob
penlume_asset_blob:
    .incbin ASSET_BLOB
    .global penlume_asset_blob_end
penlume_asset_blob_end:
    .byte 0
    .balign 16
    .global penlume_shell_js
penlume_shell_js:
    .incbin SHELL_JS
    .byte 0
    .section .note.GNU-stack,"",@progbits
