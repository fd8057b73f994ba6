# bash completion for zconfig-cli: commands, options, keys, files and serial ports.

_zconfig_cli_lan_keys()
{
    # The keys a LAN write takes, as "zconfig-cli read" prints them and profiles carry them.
    echo AddrType StaticIP GatewayIP SubnetMask Dns ModName UserName Password \
        UserMAC LocationURLPort HTTPServerPort FuncFlags IdType ShortTime \
        ShortEnable ClearBuffer BaudRate DataBits Parity StopBits FlowControl \
        LocalPort RemotePort RemoteIP ModbusTCP RFC2217 WorkMode TCPSvrCount \
        TCPStyle UARTLength ResetTimeout GetPost KickOld RegType DeviceId \
        CommCode HeartType Interval HeartData RegData HeartHex RegHex RegConnTo \
        RegDataWith RemoveHttpdHead ComSetEnable Url Header
}

_zconfig_cli_keys()
{
    # The field names that "zconfig-cli read" prints, LAN and serial together.
    echo "$(_zconfig_cli_lan_keys)" DeIP DePort ModuleIP ModulePort Gateway Mask ID Flags
}

_zconfig_cli()
{
    local cur prev words cword
    # A MAC typed with colons stays one word, so the words after it are counted right.
    _init_completion -n =: || return

    case $prev in
        --model)
            COMPREPLY=($(compgen -W 'z1 z2 z3' -- "$cur"))
            return
            ;;
        --baud)
            COMPREPLY=($(compgen -W '1200 2400 4800 9600 19200 38400 57600 115200' -- "$cur"))
            return
            ;;
        --only | --except)
            # A comma-separated list of keys: the one after the last comma is completed.
            local listed=""
            [[ $cur == *,* ]] && listed=${cur%,*},
            COMPREPLY=($(compgen -P "$listed" -W "$(_zconfig_cli_lan_keys)" -- "${cur##*,}"))
            return
            ;;
        --batch)
            _filedir csv
            return
            ;;
        --password-file)
            _filedir
            return
            ;;
        --wait | --user | --password | --ip | --mac | --local | --loader-wait | --block-wait | --parallel)
            return
            ;;
    esac

    # The words before the cursor that are neither options nor their values.
    local -a pos=()
    local i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --wait | --user | --password | --password-file | --ip | --mac | --local | --loader-wait | --block-wait | \
                --baud | --model | --only | --except | --parallel | --batch)
                ((i++))
                ;;
            -*) ;;
            *) pos+=("${words[i]}") ;;
        esac
    done

    local options="" keys=no
    case ${pos[0]-} in
        "")
            COMPREPLY=($(compgen -W 'search read set apply batch upgrade serial --help --version' -- "$cur"))
            return
            ;;
        search) options='--wait --json --help' ;;
        read) options='--json --wait --user --password-file --password --help' ;;
        set)
            options='--dry-run --wait --user --password-file --password --help'
            ((${#pos[@]} > 1)) && keys=yes
            ;;
        apply)
            options='--only --except --dry-run --json --wait --user --password-file --password --help'
            # The profile follows the MAC.
            if ((${#pos[@]} == 2)) && [[ $cur != -* ]]; then
                _filedir json
                return
            fi
            ;;
        batch)
            options='--parallel --verify --dry-run --json --wait --user --password-file --password --help'
            if ((${#pos[@]} == 1)) && [[ $cur != -* ]]; then
                _filedir csv
                return
            fi
            ;;
        upgrade)
            options='--ip --mac --local --loader-wait --block-wait --batch --help'
            if [[ $cur != -* ]]; then
                _filedir
                return
            fi
            ;;
        serial)
            case ${pos[1]-} in
                "")
                    COMPREPLY=($(compgen -W 'read set list --help' -- "$cur"))
                    return
                    ;;
                read | set)
                    if ((${#pos[@]} == 2)) && [[ $cur != -* ]]; then
                        # The ports the window offers; any device path may be typed as well.
                        local ports
                        ports=$("${words[0]}" serial list 2>/dev/null)
                        COMPREPLY=($(compgen -W "$ports" -- "$cur"))
                        [[ $cur == */* ]] && _filedir
                        return
                    fi
                    options='--baud --model --verbose'
                    if [[ ${pos[1]} == read ]]; then
                        options+=' --json'
                    else
                        keys=yes
                    fi
                    ;;
                *) return ;;
            esac
            ;;
        *) return ;;
    esac

    if [[ $cur == -* || $keys == no ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $cur != *=* ]]; then
        COMPREPLY=($(compgen -S = -W "$(_zconfig_cli_keys)" -- "$cur"))
        compopt -o nospace
    fi
} &&
    complete -F _zconfig_cli zconfig-cli
