wevtutil.exe epl Microsoft-Windows-WWAN-SVC-Events/Operational "c:\logs\20240102-030405\OSLog\20240102-030405"\WWAN_SVC-Events.evtx
wevtutil.exe epl system  "c:\logs\20240102-030405\OSLog\20240102-030405"\Windows-System-Events.evtx
ipconfig /all > "c:\logs\20240102-030405\OSLog\20240102-030405"\netsh-ipconfig-all.txt
netsh m s i >> "c:\logs\20240102-030405\OSLog\20240102-030405"\netsh-ipconfig-all.txt
7z.exe a "c:\logs\20240102-030405"\20240102-030405.zip "c:\logs\20240102-030405" -p%QUORVANE_ZIP_PASSWORD%
start "" "c:\logs\20240102-030405"
