start "" "c:\logs\20240102-030405"
