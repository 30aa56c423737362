# The library's only code: an exported routine that returns at once, followed
# by the module's name text, which nothing reads.
	.text
	.globl	_DummyEntryPoint
_DummyEntryPoint:
	ret
	.ascii	"NTSTATUS Messages for Veltra Subsystems\0"
