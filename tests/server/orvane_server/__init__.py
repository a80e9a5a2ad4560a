"""The protocol test server: a real server process over SQLite for the driver's end-to-end tests."""
