cd "c:\logs\20240102-030405\OSLog\20240102-030405"
logman stop autosession\UsbBootTrace -ets
logman delete autosession\UsbBootTrace -ets
logman create trace autosession\UsbBootTrace -o UsbBootTrace.etl -max 30 -nb 128 640 -bs 128 -ets
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-USBPORT
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-USBHUB
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-USBXHCI Default
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-UCX Default,PartialDataBusTrace,StateMachine
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-USBHUB3 Default,PartialDataBusTrace,StateMachine
cd c:\tool
